/*
 * Writes a tinyproxy configuration into a temp folder, runs the program as a child process and
 * returns from start once the port is listening. Control goes from start to _start, which throws
 * on failure after stopping the child; start then picks another port and tries again. Each attempt
 * rewrites the configuration, so the port in it follows _port.
 */
#include "testing/temp_dir.h"
#include "testing/tinyproxy_fixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <stdexcept>

namespace talpex::testkit {

// _port is computed from the member, since the parameter has been moved from; this relies on
// _address being declared before _port.
TinyproxyFixture::TinyproxyFixture(std::string username, std::string password, std::string address)
    : _username(std::move(username)), _password(std::move(password)), _address(std::move(address)),
      _port(freePort(_address)) {}

TinyproxyFixture::~TinyproxyFixture() { stop(); }

void TinyproxyFixture::start() {
  // As for nginx: a picked port may be taken before tinyproxy binds it.
  for (int attempt = 0;; ++attempt) {
    try {
      _start();
      return;
    } catch (const std::runtime_error& e) {
      // Attempt 4 is the fifth try; its failure goes to the caller with the log text in it.
      if (attempt == 4) throw;
      _port = freePort(_address);
    }
  }
}

void TinyproxyFixture::_start() {
  // A pid file left by an earlier run would end the wait below at once.
  std::filesystem::remove(_dir.file("tinyproxy.pid"));
  std::ofstream conf(_dir.file("tinyproxy.conf"));
  conf << "Port " << _port << "\n"
       << "Listen " << _address << "\n"
       << "Timeout 30\n"
       << "MaxClients 50\n"
       << "LogFile \"" << _dir.file("tinyproxy.log") << "\"\n"
       << "LogLevel Info\n"
       << "PidFile \"" << _dir.file("tinyproxy.pid") << "\"\n"
       << "Allow 127.0.0.0/8\n"
       << "DisableViaHeader Yes\n";
  // No user name: an open proxy, as the tunnel's local inbound is.
  if (!_username.empty()) conf << "BasicAuth " << _username << " " << _password << "\n";
  // Closing flushes the text to disk before the child reads it.
  conf.close();
  _process = std::make_unique<ChildProcess>(
      std::vector<std::string>{"tinyproxy", "-d", "-c", _dir.file("tinyproxy.conf")}, _dir.file("stdout.log"));
  // The pid file appears once the port is bound; a taken port ends tinyproxy.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(_dir.file("tinyproxy.pid"))) {
    if (!_process->running() || std::chrono::steady_clock::now() > until) {
      const auto text = log() + readFile(_dir.file("stdout.log"));
      stop();
      throw std::runtime_error("tinyproxy did not start on " + _address + ":" + std::to_string(_port) + ": " + text);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!waitUntilListening(_address, _port)) {
    const auto text = log() + readFile(_dir.file("stdout.log"));
    stop();
    throw std::runtime_error("tinyproxy did not start on " + _address + ":" + std::to_string(_port) + ": " + text);
  }
}

// May be called repeatedly: a failed start has already stopped the child when the destructor gets
// here.
void TinyproxyFixture::stop() {
  if (_process) _process->stop();
  _process.reset();
}

}  // namespace talpex::testkit
