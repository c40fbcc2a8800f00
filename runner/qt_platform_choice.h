#pragma once

#include <optional>
#include <string>

namespace talpex::qt_platform_choice {

// The Qt platform the program asks for in this session, none to leave Qt's
// own choice. The window's centring, its system move and its frameless
// transparent surface are X11's (Qt's Wayland platform cannot place a
// top-level window), so a Wayland session without a platform asked for
// (`QT_QPA_PLATFORM` unset or empty) runs on "xcb" through XWayland, when
// the session offers it (`DISPLAY` set). Without XWayland Qt's choice stays:
// a window that cannot be placed beats a program that cannot start.
std::optional<std::string> forSession(const char* qtPlatform, const char* waylandDisplay, const char* x11Display);

// Sets QT_QPA_PLATFORM from forSession() over this process's environment;
// before the application object is made.
void apply();

}  // namespace talpex::qt_platform_choice
