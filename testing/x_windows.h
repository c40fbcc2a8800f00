#pragma once
// The X tools that drive a program's windows from outside, as a user's
// desktop would: xdotool finds the visible windows, python3-xlib sends the
// close request a window manager sends.

#include <sys/types.h>

#include <string>
#include <vector>

namespace talpex::testkit::x_windows {

// The ids of the viewable top-level windows of process `pid` on `display` (":N").
std::vector<std::string> visibleWindowsOf(const std::string& display, pid_t pid);

// WM_DELETE_WINDOW to `window`, as a window manager's close command sends it;
// throws when it could not be sent.
void requestClose(const std::string& display, const std::string& window);

}  // namespace talpex::testkit::x_windows
