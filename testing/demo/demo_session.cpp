/*
 * Judges by address text and socket files whether the X display and the session bus can be
 * reached, without connecting to either. adapt() turns each obstacle into a note, and only for the
 * bus does it also change the environment. Child processes inherit that change, so it has to run
 * before they start.
 */
#include "testing/demo/demo_session.h"

#include <cstdlib>
#include <filesystem>

namespace talpex::demo::demo_session {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

bool busReachable(const std::string& address) {
  std::size_t start = 0;
  while (start < address.size()) {
    const auto end = address.find(';', start);
    const std::string entry = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Only the form of the entry counts, not whether the file exists: "unix:guid=1,path=/b" passes
    // through ",path=", while "unix:abstract=/b" matches neither test.
    if (entry.rfind("unix:", 0) == 0 &&
        (entry.find(":path=") != std::string::npos || entry.find(",path=") != std::string::npos)) {
      return true;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

std::optional<std::string> displayProblem(const std::string& display) {
  std::string rest = display;
  if (rest.rfind("unix:", 0) == 0) rest = rest.substr(4);
  if (rest.empty() || rest[0] != ':') {
    return "the display " + display + " is reached over TCP, which the private network does not carry";
  }
  // For ":1.0" the dot is at index 2, so one character, "1", is kept; without a dot the count is
  // huge and substr stops at the end.
  const std::string number = rest.substr(1, rest.find('.') - 1);
  const std::filesystem::path socket = "/tmp/.X11-unix/X" + number;
  std::error_code ec;
  if (number.empty() || !std::filesystem::is_socket(socket, ec)) {
    return "the display " + display + " has no socket file " + socket.string() +
           " (an abstract socket is out of the private network's reach)";
  }
  return std::nullopt;
}

std::vector<std::string> adapt(const std::string& deadBus) {
  std::vector<std::string> notes;
  if (const std::string display = variable("DISPLAY"); !display.empty()) {
    if (auto problem = displayProblem(display)) notes.push_back(*problem);
  }
  const std::string bus = variable("DBUS_SESSION_BUS_ADDRESS");
  std::error_code ec;
  const std::string runtime = variable("XDG_RUNTIME_DIR");
  // Unset, the libraries look for the bus at $XDG_RUNTIME_DIR/bus.
  const bool defaultBus = !runtime.empty() && std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ec);
  if (bus.empty() && !defaultBus) {
    notes.emplace_back("no tray (no session bus)");
  } else if (!bus.empty() && !busReachable(bus)) {
    notes.push_back("no tray (the session bus " + bus + " is an abstract socket, out of the private network's reach)");
  } else {
    // Reached with an address that names a file or with the default socket present, so the
    // variable stays as it was.
    return notes;
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", deadBus.c_str(), 1);
  return notes;
}

}  // namespace talpex::demo::demo_session
