/*
 * Fills the slots of a NativeServices with fakes and keeps a typed reference to each, so the test
 * inspects the same objects the program uses through the interfaces.
 */
#include "testing/fake_native_services.h"

#include <memory>

namespace talpex::testkit {

namespace {

template <typename Fake, typename Interface, typename... Args>
Fake& install(std::unique_ptr<Interface>& slot, Args&&... args) {
  auto fake = std::make_unique<Fake>(std::forward<Args>(args)...);
  // Taken before the move, which leaves `fake` null; the object itself does not move, so the
  // reference holds until the slot lets go of it.
  auto& ref = *fake;
  slot = std::move(fake);
  return ref;
}

}  // namespace

FakeNativeServices::FakeNativeServices(Executor engine)
    : secureStorage(install<FakeSecureStorage>(services.secureStorage)),
      displayInfo(install<FakeDisplayInfo>(services.displayInfo)),
      tray(install<FakeTrayManager>(services.trayManager)),
      urls(install<FakeUrlLauncher>(services.urlLauncher)),
      window(install<FakeWindowManager>(services.windowManager, std::move(engine))),
      clipboard(install<FakeClipboard>(services.clipboard)) {}

}  // namespace talpex::testkit
