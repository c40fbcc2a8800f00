#pragma once

#include <memory>

#include "app/platform/clipboard.h"
#include "app/platform/display_info.h"
#include "app/platform/secure_storage.h"
#include "app/platform/tray_manager.h"
#include "app/platform/url_launcher.h"
#include "app/platform/window_manager.h"

namespace talpex {

// The desktop's five native services, in the order the program registers
// them: secure storage, display information, the tray, URL opening, window
// management; then the clipboard, which is not one of the five. The desktop
// program makes them (their Qt side lives in runner/) and keeps them until
// the engine has stopped; the shell uses them on the engine loop. Tests fill
// them with testkit's in-memory fakes.
struct NativeServices {
  std::unique_ptr<SecureStorage> secureStorage;
  std::unique_ptr<DisplayInfo> displayInfo;
  std::unique_ptr<TrayManager> trayManager;
  std::unique_ptr<UrlLauncher> urlLauncher;
  std::unique_ptr<WindowManager> windowManager;
  std::unique_ptr<Clipboard> clipboard;
};

}  // namespace talpex
