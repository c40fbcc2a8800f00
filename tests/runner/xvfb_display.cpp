#include "tests/runner/xvfb_display.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include "testing/dbus_mock.h"

namespace talpex::runnertest {

namespace fs = std::filesystem;

XvfbDisplay::XvfbDisplay() {
  // A number no other server has taken (its lock file is the X servers' own rule).
  int number = 200 + static_cast<int>(::getpid() % 500);
  while (fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) ++number;
  _name = ":" + std::to_string(number);
  _server = std::make_unique<testkit::ChildProcess>(
      std::vector<std::string>{"Xvfb", _name, "-nolisten", "tcp", "-screen", "0", "1920x1080x24"},
      _dir.file("xvfb.log"));
  const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(number);
  for (int i = 0; i < 1000 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!fs::exists(socket)) throw std::runtime_error("Xvfb did not come up on " + _name);
}

XvfbDisplay::~XvfbDisplay() { _server->stop(); }

std::vector<std::string> XvfbDisplay::visibleWindowsOf(pid_t pid) const {
  auto result = testkit::runCommand({"/usr/bin/env", "DISPLAY=" + _name, "/usr/bin/xdotool", "search",
                                     "--onlyvisible", "--pid", std::to_string(pid)});
  std::vector<std::string> ids;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) ids.push_back(line);
  }
  return ids;
}

void XvfbDisplay::requestClose(const std::string& window) const {
  static const char* script = R"(
import sys
from Xlib import X, display, protocol
d = display.Display(sys.argv[1])
w = d.create_resource_object('window', int(sys.argv[2]))
protocols = d.intern_atom('WM_PROTOCOLS')
delete = d.intern_atom('WM_DELETE_WINDOW')
event = protocol.event.ClientMessage(window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
w.send_event(event, event_mask=X.NoEventMask)
d.sync()
)";
  auto result = testkit::runCommand({"/usr/bin/python3", "-c", script, _name, window});
  if (result.status != 0) throw std::runtime_error("the close request could not be sent");
}

}  // namespace talpex::runnertest
