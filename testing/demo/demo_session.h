#pragma once

#include <optional>
#include <string>
#include <vector>

// What of the desktop session the program can reach from the private
// network namespace: sockets that are files, yes; abstract sockets (each
// network namespace has its own) and TCP, no.
namespace talpex::demo::demo_session {

// Whether a D-Bus address names a socket file (some "unix:path=" entry).
bool busReachable(const std::string& address);
// Why the X display cannot be reached, or none: ":N" (or "unix:N", with an
// optional ".S") works only through the file /tmp/.X11-unix/XN.
std::optional<std::string> displayProblem(const std::string& display);

// Checks DISPLAY and DBUS_SESSION_BUS_ADDRESS of this process and answers
// the notes to print. A session bus out of reach becomes `deadBus` (a path
// where nothing listens), so the program starts without a tray at once and
// no bus is launched for it.
std::vector<std::string> adapt(const std::string& deadBus);

}  // namespace talpex::demo::demo_session
