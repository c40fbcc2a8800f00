#pragma once
// An X server of the test's own (Xvfb, no TCP), the desktop's own programs
// on it (a window manager, a compositing manager, an X11 tray host) and the
// X tools the program cases drive it with (testing/x_windows).

#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <sys/types.h>

#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace talpex::runnertest {

class XvfbDisplay {
 public:
  XvfbDisplay();
  ~XvfbDisplay();

  // ":<number>"
  const std::string& name() const { return _name; }

  // The ids of the viewable top-level windows of process `pid`.
  std::vector<std::string> visibleWindowsOf(pid_t pid) const;
  // WM_DELETE_WINDOW to `window`, as a window manager's close command sends it.
  void requestClose(const std::string& window) const;

  // openbox, managing the screen once this returns.
  void startWindowManager();
  // xcompmgr, compositing once this returns; stopCompositor() ends it and
  // returns once the screen has no compositor.
  void startCompositor();
  void stopCompositor();
  // A tray host of X11's kind (it owns the tray selection), until the display goes.
  void startTrayHost();

  // The root's colour, under every window and behind a compositor's.
  void setBackground(QRgb rgb) const;
  // The screen's pixels in `area`.
  QImage grab(const QRect& area) const;

  // The window's WM_CLASS as "instance,class".
  std::string wmClass(const std::string& window) const;
  // Keys ("ctrl+q") typed into the window, made active first.
  void pressKeys(const std::string& window, const std::string& keys) const;

  // The window manager's state of `window`: "normal", "iconic", "withdrawn" or "none".
  std::string windowState(const std::string& window) const;
  // Where the window is on the screen; empty when it is gone.
  QRect geometry(const std::string& window) const;
  // Its minimum and maximum size hints.
  QSize minimumSize(const std::string& window) const;
  QSize maximumSize(const std::string& window) const;
  // A new size through the window manager, as a drag on the window's edge asks.
  void requestResize(const std::string& window, QSize size) const;
  // A new place through the window manager (answered after every request before it).
  void requestMove(const std::string& window, QPoint at) const;

 private:
  std::unique_ptr<testkit::ChildProcess> _startOwner(const std::vector<std::string>& argv, const std::string& log,
                                                     const std::string& selection);

  std::string _name;
  testkit::TempDir _dir{"talpex-xvfb"};
  std::unique_ptr<testkit::ChildProcess> _server;
  std::unique_ptr<testkit::ChildProcess> _windowManager;
  std::unique_ptr<testkit::ChildProcess> _compositor;
  std::unique_ptr<testkit::ChildProcess> _trayHost;
};

}  // namespace talpex::runnertest
