#include "tests/runner/xvfb_display.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include "testing/x_windows.h"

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
  return testkit::x_windows::visibleWindowsOf(_name, pid);
}

void XvfbDisplay::requestClose(const std::string& window) const { testkit::x_windows::requestClose(_name, window); }

}  // namespace talpex::runnertest
