#pragma once

#include "app/core/runtime/asio.h"
#include "app/platform/native_services.h"
#include "testing/fake_clipboard.h"
#include "testing/fake_display_info.h"
#include "testing/fake_secure_storage.h"
#include "testing/fake_tray_manager.h"
#include "testing/fake_url_launcher.h"
#include "testing/fake_window_manager.h"

namespace talpex::testkit {

// The five native services and the clipboard as in-memory fakes, held by a NativeServices as
// the program holds the real ones, with typed access for the test.
struct FakeNativeServices {
  explicit FakeNativeServices(Executor engine);

  NativeServices services;
  FakeSecureStorage& secureStorage;
  FakeDisplayInfo& displayInfo;
  FakeTrayManager& tray;
  FakeUrlLauncher& urls;
  FakeWindowManager& window;
  FakeClipboard& clipboard;
};

}  // namespace talpex::testkit
