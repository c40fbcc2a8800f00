/*
 * Runs dconf-service on a private session bus and reads settings back through the gsettings
 * program. Start-up is strictly ordered: configuration file, daemon, socket, environment, service,
 * with a wait for the socket and another for the service's bus name. _serviceOnBus() answers that
 * last question for the constructor, and in reverse for stopService().
 */
#include "testing/dconf_session.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "testing/dbus_mock.h"

namespace talpex::testkit {
namespace {

constexpr const char* kServiceName = "ca.desrt.dconf";

// A session bus that only routes: no service folders, so nothing is started
// on demand.
std::string busConfig(const std::string& address) {
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>" + address + "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

// Waits (real time, the peers' own pace) until `done` holds.
bool waitFor(const auto& done) {
  // Allows 2000 pauses of 10 ms, so at least 20 seconds, plus the time the checks themselves take.
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One more check, so that a condition met during the last pause still counts.
  return done();
}

}  // namespace

DconfSession::DconfSession() {
  const auto socket = _dir / "bus";
  _address = "unix:path=" + socket.string();
  // The daemon reads this file as it starts, so it must be written first.
  writeFile(_dir / "bus.conf", busConfig(_address));
  _daemon = std::make_unique<ChildProcess>(
      std::vector<std::string>{"dbus-daemon", "--config-file=" + (_dir / "bus.conf").string(), "--nofork",
                               "--nopidfile"},
      _dir.file("daemon.log"));
  if (!waitFor([&] { return std::filesystem::exists(socket); })) throw std::runtime_error("dbus-daemon did not come up");
  // Set before the service starts, because a child copies the environment at fork and would not
  // see a later change.
  _env.set("DBUS_SESSION_BUS_ADDRESS", _address);
  _env.set("GSETTINGS_BACKEND", "dconf");
  _service = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/libexec/dconf-service"},
                                            _dir.file("service.log"));
  if (!waitFor([&] { return _serviceOnBus(); })) throw std::runtime_error("dconf-service did not come up");
}

DconfSession::~DconfSession() {
  // The service ends before the bus it is connected to.
  _service.reset();
  _daemon.reset();
}

void DconfSession::stopService() {
  _service->stop();
  // The end of the process and the release of its name are separate events: the bus drops the name
  // only when it notices the closed connection.
  if (!waitFor([&] { return !_serviceOnBus(); })) throw std::runtime_error("the bus kept dconf-service's name");
}

// gsettings finds the private bus through the inherited environment. Its exit status is not
// examined, so a failed read gives whatever reached standard output, usually an empty string.
std::string DconfSession::read(const std::string& schema, const std::string& key) const {
  std::string out = runCommand({"/usr/bin/gsettings", "get", schema, key}).output;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Asks the bus itself and not the service, so the question does not depend on the service being
// able to answer.
bool DconfSession::_serviceOnBus() const {
  const auto has = runCommand({"/usr/bin/gdbus", "call", "--address", _address, "--dest", "org.freedesktop.DBus",
                               "--object-path", "/org/freedesktop/DBus", "--method",
                               "org.freedesktop.DBus.NameHasOwner", kServiceName});
  return has.output.find("true") != std::string::npos;
}

}  // namespace talpex::testkit
