#include "testing/x_windows.h"

#include <sstream>
#include <stdexcept>

#include "testing/dbus_mock.h"

namespace talpex::testkit::x_windows {

std::vector<std::string> visibleWindowsOf(const std::string& display, pid_t pid) {
  auto result = runCommand({"/usr/bin/env", "DISPLAY=" + display, "/usr/bin/xdotool", "search", "--onlyvisible",
                            "--pid", std::to_string(pid)});
  std::vector<std::string> ids;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) ids.push_back(line);
  }
  return ids;
}

void requestClose(const std::string& display, const std::string& window) {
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
  auto result = runCommand({"/usr/bin/python3", "-c", script, display, window});
  if (result.status != 0) throw std::runtime_error("the close request could not be sent");
}

}  // namespace talpex::testkit::x_windows
