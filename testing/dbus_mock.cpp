/*
 * Brings up a private bus and a mock service on it, then drives the mock by running gdbus as a
 * subprocess. The constructor works in a fixed order: daemon, socket, environment variable,
 * template, and finally a poll until the bus reports the name as owned. runCommand() carries both
 * that poll and call(), and mock() is call() with the mock interface put before the method name.
 */
#include "testing/dbus_mock.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace talpex::testkit {

// execv does no PATH search, so argv[0] must be a path. A failed exec shows as status 127, an end
// by signal as -1.
CommandResult runCommand(const std::vector<std::string>& argv) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The output is read to its end before waitpid: a child that filled the pipe would otherwise
  // block on writing while this side waited for it.
  CommandResult result;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

DbusMock::DbusMock(const std::string& templ, const std::string& busName) : _busName(busName) {
  const auto socket = _dir / "system_bus";
  _address = "unix:path=" + socket.string();
  _daemon = std::make_unique<ChildProcess>(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + _address},
      _dir.file("daemon.log"));
  // Waits about 5 seconds at most (500 times 10 ms) and does not throw; a bus that never came up
  // surfaces in the name poll below.
  for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", _address.c_str(), 1);
  // Started after setenv, since the template finds the bus through the environment it inherits.
  _template = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--template", templ}, _dir.file("mock.log"));
  for (int i = 0; i < 1000; ++i) {
    auto has = runCommand({"/usr/bin/gdbus", "call", "--address", _address, "--dest", "org.freedesktop.DBus",
                           "--object-path", "/org/freedesktop/DBus", "--method",
                           "org.freedesktop.DBus.NameHasOwner", _busName});
    // gdbus prints the boolean reply as "(true,)", so a search for the word is enough. An error
    // prints no such reply and leads to another try.
    if (has.output.find("true") != std::string::npos) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("dbusmock template " + templ + " did not come up");
}

DbusMock::~DbusMock() {
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  // The template goes first, while its bus is still there.
  _template.reset();
  _daemon.reset();
}

std::string DbusMock::call(const std::string& path, const std::string& method, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/gdbus", "call", "--address", _address, "--dest", _busName,
                                "--object-path", path, "--method", method};
  argv.insert(argv.end(), args.begin(), args.end());
  auto result = runCommand(argv);
  if (result.status != 0) throw std::runtime_error("gdbus call " + method + " failed");
  return result.output;
}

std::string DbusMock::mock(const std::string& path, const std::string& method, const std::vector<std::string>& args) {
  return call(path, "org.freedesktop.DBus.Mock." + method, args);
}

}  // namespace talpex::testkit
