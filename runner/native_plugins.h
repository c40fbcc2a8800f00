#pragma once

#include <functional>
#include <string_view>

#include "app/platform/native_services.h"

class QQuickWindow;

namespace talpex {

class Engine;
class WindowFrame;

namespace native_plugins {

// The registrar names of the five services, in the order they are registered.
inline constexpr std::string_view kSecureStorage = "secure_storage";
inline constexpr std::string_view kDisplayInfo = "display_info";
inline constexpr std::string_view kTrayManager = "tray_manager";
inline constexpr std::string_view kUrlLauncher = "url_launcher";
inline constexpr std::string_view kWindowManager = "window_manager";
// Registered after the five.
inline constexpr std::string_view kClipboard = "clipboard";

// What the services are registered with. `onRegistered` (optional) hears
// each registrar name once its service exists.
struct Host {
  Engine& engine;
  QQuickWindow& window;
  // Runs when the window closes without close prevention (the program ends).
  std::function<void()> onWindowClosed;
  // The window's size and surface (optional; it outlives the services).
  WindowFrame* frame = nullptr;
  std::function<void(std::string_view)> onRegistered;
};

}  // namespace native_plugins

// Makes the five native services over the engine's GUI call and the program's
// window, in their order: secure storage, display information, the tray,
// URL opening, window management; then the clipboard. GUI thread, with a QApplication; the
// services are destroyed there too, after the engine has stopped and its GUI
// executor has been closed.
NativeServices registerNativePlugins(const native_plugins::Host& host);

}  // namespace talpex
