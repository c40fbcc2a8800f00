#pragma once

#include <memory>
#include <string>

#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace talpex::testkit {

// tinyproxy run by the test as an HTTP CONNECT proxy on loopback that asks
// for Basic authentication with the given user name and password (none
// when the user name is empty).
class TinyproxyFixture {
 public:
  TinyproxyFixture(std::string username, std::string password, std::string address = "127.0.0.1");
  ~TinyproxyFixture();

  void start();
  void stop();

  const std::string& address() const { return _address; }
  unsigned port() const { return _port; }
  std::string log() const { return readFile(_dir.file("tinyproxy.log")); }

 private:
  void _start();

  TempDir _dir{"talpex-tinyproxy"};
  std::string _username;
  std::string _password;
  std::string _address;
  unsigned _port;
  std::unique_ptr<ChildProcess> _process;
};

}  // namespace talpex::testkit
