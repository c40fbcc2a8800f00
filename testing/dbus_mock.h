#pragma once

#include <memory>
#include <string>
#include <vector>

#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace talpex::testkit {

// A private dbus-daemon as this process's system bus (DBUS_SYSTEM_BUS_ADDRESS
// is set while the object lives) with a python3-dbusmock template serving
// on it, scripted through the mock interface with gdbus.
class DbusMock {
 public:
  // `templ`: "systemd" or "logind"; `busName` the name the template owns.
  DbusMock(const std::string& templ, const std::string& busName);
  ~DbusMock();
  DbusMock(const DbusMock&) = delete;
  DbusMock& operator=(const DbusMock&) = delete;

  const std::string& address() const { return _address; }

  // `gdbus call` of `method` (with its interface) on `path` of the mock's
  // name; arguments in GVariant text. Returns gdbus's output; throws when
  // the call fails.
  std::string call(const std::string& path, const std::string& method, const std::vector<std::string>& args = {});
  // A method of the mock interface org.freedesktop.DBus.Mock.
  std::string mock(const std::string& path, const std::string& method, const std::vector<std::string>& args = {});

 private:
  TempDir _dir{"talpex-dbus"};
  std::string _busName;
  std::string _address;
  std::unique_ptr<ChildProcess> _daemon;
  std::unique_ptr<ChildProcess> _template;
};

// Runs a program to its end and gives its exit status and standard output.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult runCommand(const std::vector<std::string>& argv);

}  // namespace talpex::testkit
