#include "tests/runner/xvfb_display.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include "app/core/ipc/unix_socket.h"
#include "testing/temp_dir.h"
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
      // A connection, not the socket's file: the file of a server that is
      // ending may still be there when its lock is gone and ours is written.
      if (xvfb_display_holds(number, _server->pid()) &&
          unix_socket::connect(socket.string(), std::chrono::milliseconds(100)).fd.valid()) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Lost the number to another server, or never came up: try the next one.
    _server->stop();
  }
  throw std::runtime_error("Xvfb did not come up on any display up to " + _name);
}

XvfbDisplay::~XvfbDisplay() {
  // The desktop's programs before their server.
  _trayHost.reset();
  _compositor.reset();
  _windowManager.reset();
  _server->stop();
}

std::vector<std::string> XvfbDisplay::visibleWindowsOf(pid_t pid) const {
  return testkit::x_windows::visibleWindowsOf(_name, pid);
}

void XvfbDisplay::requestClose(const std::string& window) const { testkit::x_windows::requestClose(_name, window); }

std::unique_ptr<testkit::ChildProcess> XvfbDisplay::_startOwner(const std::vector<std::string>& argv,
                                                                const std::string& log, const std::string& selection) {
  std::vector<std::string> withDisplay{"/usr/bin/env", "DISPLAY=" + _name};
  withDisplay.insert(withDisplay.end(), argv.begin(), argv.end());
  auto child = std::make_unique<testkit::ChildProcess>(withDisplay, _dir.file(log));
  // Its selection is the sign that it has taken the screen.
  for (int i = 0; i < 1000 && child->running(); ++i) {
    if (testkit::x_windows::selectionOwned(_name, selection)) return child;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error(argv.front() + " did not take " + selection + ": " + testkit::readFile(_dir / log));
}

void XvfbDisplay::startWindowManager() {
  _windowManager = _startOwner({"/usr/bin/openbox", "--sm-disable"}, "openbox.log", "WM_S0");
}

void XvfbDisplay::startCompositor() {
  _compositor = _startOwner({"/usr/bin/xcompmgr"}, "xcompmgr.log", "_NET_WM_CM_S0");
}

void XvfbDisplay::stopCompositor() {
  if (!_compositor) return;
  _compositor->stop();
  _compositor.reset();
  for (int i = 0; i < 1000 && testkit::x_windows::selectionOwned(_name, "_NET_WM_CM_S0"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void XvfbDisplay::startTrayHost() {
  _trayHost = _startOwner(testkit::x_windows::trayHostCommand(_name), "tray.log", "_NET_SYSTEM_TRAY_S0");
}

void XvfbDisplay::setBackground(QRgb rgb) const { testkit::x_windows::setBackground(_name, rgb & 0xffffffu); }

QImage XvfbDisplay::grab(const QRect& area) const {
  const std::string file = _dir.file("grab.raw");
  testkit::x_windows::grab(_name, area.x(), area.y(), area.width(), area.height(), file);
  const std::string raw = testkit::readFile(file);
  if (raw.size() != static_cast<std::size_t>(area.width()) * static_cast<std::size_t>(area.height()) * 4) {
    throw std::runtime_error("the screen's pixels did not come whole");
  }
  // 32 bits a pixel, blue first: Qt's RGB32 as it lies in memory.
  QImage image(reinterpret_cast<const uchar*>(raw.data()), area.width(), area.height(), area.width() * 4,
               QImage::Format_RGB32);
  return image.copy();
}

std::string XvfbDisplay::wmClass(const std::string& window) const { return testkit::x_windows::wmClass(_name, window); }

void XvfbDisplay::pressKeys(const std::string& window, const std::string& keys) const {
  testkit::x_windows::pressKeys(_name, window, keys);
}

std::string XvfbDisplay::windowState(const std::string& window) const {
  return testkit::x_windows::windowState(_name, window);
}

QRect XvfbDisplay::geometry(const std::string& window) const {
  const auto g = testkit::x_windows::geometry(_name, window);
  return g.size() == 4 ? QRect(g[0], g[1], g[2], g[3]) : QRect();
}

QSize XvfbDisplay::minimumSize(const std::string& window) const {
  const auto h = testkit::x_windows::sizeHints(_name, window);
  return h.size() == 4 ? QSize(h[0], h[1]) : QSize();
}

QSize XvfbDisplay::maximumSize(const std::string& window) const {
  const auto h = testkit::x_windows::sizeHints(_name, window);
  return h.size() == 4 ? QSize(h[2], h[3]) : QSize();
}

void XvfbDisplay::requestResize(const std::string& window, QSize size) const {
  testkit::x_windows::requestResize(_name, window, size.width(), size.height());
}

void XvfbDisplay::requestMove(const std::string& window, QPoint at) const {
  testkit::x_windows::requestMove(_name, window, at.x(), at.y());
}

}  // namespace talpex::runnertest
