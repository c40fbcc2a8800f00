#pragma once
// An X server of the test's own (Xvfb, no TCP) and the X tools the program
// cases drive it with (testing/x_windows).

#include <memory>
#include <string>
#include <vector>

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

 private:
  std::string _name;
  testkit::TempDir _dir{"talpex-xvfb"};
  std::unique_ptr<testkit::ChildProcess> _server;
};

}  // namespace talpex::runnertest
