#pragma once
// The X tools that drive a program's windows from outside, as a user's
// desktop would: xdotool finds the visible windows and asks for a new size
// as a user's drag would, python3-xlib sends the close request a window
// manager sends and reads what the window manager and the server know of a
// window, the screen's selections and its pixels.

#include <sys/types.h>

#include <string>
#include <vector>

namespace talpex::testkit::x_windows {

// The ids of the viewable top-level windows of process `pid` on `display` (":N").
std::vector<std::string> visibleWindowsOf(const std::string& display, pid_t pid);

// WM_DELETE_WINDOW to `window`, as a window manager's close command sends it;
// throws when it could not be sent.
void requestClose(const std::string& display, const std::string& window);

// The window manager's state of `window` (ICCCM WM_STATE): "normal",
// "iconic", "withdrawn", or "none" without the property (never managed, or
// let go).
std::string windowState(const std::string& display, const std::string& window);

// Where `window` is on the screen and its size: x, y, width, height; empty
// when the window is gone.
std::vector<int> geometry(const std::string& display, const std::string& window);

// The window's size hints: minimum width and height, maximum width and
// height (0 where unset).
std::vector<int> sizeHints(const std::string& display, const std::string& window);

// A new size for `window` through the window manager, as a drag on its edge asks.
void requestResize(const std::string& display, const std::string& window, int width, int height);
// A new place for `window` through the window manager. The manager answers
// requests in the order the server had them, so a move that shows tells
// that every request before it was answered.
void requestMove(const std::string& display, const std::string& window, int x, int y);

// The window's WM_CLASS as "instance,class" ("" without one).
std::string wmClass(const std::string& display, const std::string& window);

// `keys` ("ctrl+q") pressed with the window active, as a user types them
// (XTEST, not a sent event).
void pressKeys(const std::string& display, const std::string& window, const std::string& keys);

// Whether selection `name` ("_NET_WM_CM_S0") has an owner.
bool selectionOwned(const std::string& display, const std::string& name);

// The root window's background (and the root pixmap compositing managers
// draw) as one colour, 0xRRGGBB.
void setBackground(const std::string& display, unsigned rgb);

// The screen's pixels in the rectangle, as the server keeps them (ZPixmap,
// 32 bits a pixel, blue first), written to `file`.
void grab(const std::string& display, int x, int y, int width, int height, const std::string& file);

// argv of a process that owns the screen's X11 tray selection, as a tray
// host does, until it is ended; it announces itself with MANAGER.
std::vector<std::string> trayHostCommand(const std::string& display);

}  // namespace talpex::testkit::x_windows
