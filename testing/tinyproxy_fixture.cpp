#include "testing/tinyproxy_fixture.h"

#include <fstream>
#include <stdexcept>

namespace talpex::testkit {

TinyproxyFixture::TinyproxyFixture(std::string username, std::string password, std::string address)
    : _username(std::move(username)), _password(std::move(password)), _address(std::move(address)),
      _port(freePort(_address)) {}

TinyproxyFixture::~TinyproxyFixture() { stop(); }

void TinyproxyFixture::start() {
  std::ofstream conf(_dir.file("tinyproxy.conf"));
  conf << "Port " << _port << "\n"
       << "Listen " << _address << "\n"
       << "Timeout 30\n"
       << "MaxClients 50\n"
       << "LogFile \"" << _dir.file("tinyproxy.log") << "\"\n"
       << "LogLevel Info\n"
       << "PidFile \"" << _dir.file("tinyproxy.pid") << "\"\n"
       << "Allow 127.0.0.0/8\n"
       << "BasicAuth " << _username << " " << _password << "\n"
       << "DisableViaHeader Yes\n";
  conf.close();
  _process = std::make_unique<ChildProcess>(
      std::vector<std::string>{"tinyproxy", "-d", "-c", _dir.file("tinyproxy.conf")}, _dir.file("stdout.log"));
  if (!waitUntilListening(_address, _port)) {
    const auto text = log() + readFileText(_dir.file("stdout.log"));
    stop();
    throw std::runtime_error("tinyproxy did not start on " + _address + ":" + std::to_string(_port) + ": " + text);
  }
}

void TinyproxyFixture::stop() {
  if (_process) _process->stop();
  _process.reset();
}

}  // namespace talpex::testkit
