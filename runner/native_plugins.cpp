/*
 * Builds the services one at a time and reports each name right after its object exists, so a
 * listener hears them in construction order. Secure storage needs nothing from the host, while the
 * others take the engine's GUI call. The tray and window managers also take its gate, through
 * which their events reach the engine loop.
 */
#include "runner/native_plugins.h"

#include "app/ui/shell/engine.h"
#include "runner/memory_secure_storage.h"
#include "runner/qt_clipboard.h"
#include "runner/qt_display_info.h"
#include "runner/qt_tray_manager.h"
#include "runner/qt_url_launcher.h"
#include "runner/qt_window_manager.h"

namespace talpex {

NativeServices registerNativePlugins(const native_plugins::Host& host) {
  auto registered = [&host](std::string_view name) {
    // The callback is optional, and calling an empty std::function would throw.
    if (host.onRegistered) host.onRegistered(name);
  };
  Engine& engine = host.engine;
  NativeServices services;
  services.secureStorage = std::make_unique<MemorySecureStorage>();
  registered(native_plugins::kSecureStorage);
  services.displayInfo = std::make_unique<QtDisplayInfo>(engine.gui());
  registered(native_plugins::kDisplayInfo);
  services.trayManager = std::make_unique<QtTrayManager>(engine.gui(), engine.gate());
  registered(native_plugins::kTrayManager);
  services.urlLauncher = std::make_unique<QtUrlLauncher>(engine.gui());
  registered(native_plugins::kUrlLauncher);
  services.windowManager =
      std::make_unique<QtWindowManager>(engine.gui(), engine.gate(), host.window, host.onWindowClosed, host.frame);
  registered(native_plugins::kWindowManager);
  services.clipboard = std::make_unique<QtClipboard>(engine.gui());
  registered(native_plugins::kClipboard);
  return services;
}

}  // namespace talpex
