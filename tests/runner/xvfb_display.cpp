#include "tests/runner/xvfb_display.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include "testing/x_windows.h"

namespace talpex::runnertest {

namespace fs = std::filesystem;

// Whether the server that holds display `number` is ours: X servers write
// their pid into the display's lock file, so a number another server took
// between our look and our start reads as someone else's.
bool xvfb_display_holds(int number, pid_t pid) {
  std::ifstream lock("/tmp/.X" + std::to_string(number) + "-lock");
  long owner = 0;
  return static_cast<bool>(lock >> owner) && owner == pid;
}

XvfbDisplay::XvfbDisplay() {
  int number = 200 + static_cast<int>(::getpid() % 500);
  for (int attempt = 0; attempt < 20; ++attempt, ++number) {
    // A number no other server has taken (its lock file is the X servers' own rule).
    while (fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) ++number;
    _name = ":" + std::to_string(number);
    _server = std::make_unique<testkit::ChildProcess>(
        std::vector<std::string>{"Xvfb", _name, "-nolisten", "tcp", "-screen", "0", "1920x1080x24"},
        _dir.file("xvfb.log"));
    const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(number);
    for (int i = 0; i < 1000 && _server->running(); ++i) {
      if (fs::exists(socket) && xvfb_display_holds(number, _server->pid())) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Lost the number to another server, or never came up: try the next one.
    _server->stop();
  }
  throw std::runtime_error("Xvfb did not come up on any display up to " + _name);
}

XvfbDisplay::~XvfbDisplay() { _server->stop(); }

std::vector<std::string> XvfbDisplay::visibleWindowsOf(pid_t pid) const {
  return testkit::x_windows::visibleWindowsOf(_name, pid);
}

void XvfbDisplay::requestClose(const std::string& window) const { testkit::x_windows::requestClose(_name, window); }

}  // namespace talpex::runnertest
