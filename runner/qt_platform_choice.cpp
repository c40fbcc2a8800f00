/*
 * Chooses a Qt platform from environment values and writes it back to the environment, where
 * QApplication looks when it is constructed.
 */
#include "runner/qt_platform_choice.h"

#include <cstdlib>

namespace talpex::qt_platform_choice {

namespace {

bool set(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

std::optional<std::string> forSession(const char* qtPlatform, const char* waylandDisplay, const char* x11Display) {
  // With QT_QPA_PLATFORM empty, WAYLAND_DISPLAY "wayland-0" and DISPLAY ":0" this falls through to
  // "xcb".
  if (set(qtPlatform) || !set(waylandDisplay) || !set(x11Display)) return std::nullopt;
  return "xcb";
}

void apply() {
  const auto platform =
      forSession(std::getenv("QT_QPA_PLATFORM"), std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"));
  if (platform) ::setenv("QT_QPA_PLATFORM", platform->c_str(), 1);
}

}  // namespace talpex::qt_platform_choice
