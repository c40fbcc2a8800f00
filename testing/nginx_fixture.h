#pragma once

#include <memory>
#include <string>
#include <vector>

#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace talpex::testkit {

// nginx run by the test as its own child, with a generated configuration,
// pid, log and temp files in a temp folder. Fails (throws) when nginx is not
// installed or does not come up.
class NginxFixture {
 public:
  struct Server {
    std::string address = "127.0.0.1";  // a loopback address
    unsigned port = 0;                   // 0: a free port is picked
    std::string certPath;                // empty: plain HTTP
    std::string keyPath;
    // Extra directives inside the server block (locations and the like).
    std::string extra;
  };

  // Every server also answers:
  //   /hello     200 {"ok":true} (application/json)
  //   /redirect  302 to /hello
  //   /files/... static files from files()
  explicit NginxFixture(std::vector<Server> servers);
  ~NginxFixture();

  void start();
  void stop();

  // The servers as started (ports filled in).
  const std::vector<Server>& servers() const { return _servers; }
  unsigned port(std::size_t i = 0) const { return _servers.at(i).port; }
  // The folder served under /files/.
  std::string files() const { return _dir.file("files"); }
  std::string errorLog() const { return readFile(_dir.file("error.log")); }

 private:
  void _start();
  void _pickPorts();

  TempDir _dir{"talpex-nginx"};
  std::vector<bool> _picked;
  std::vector<Server> _servers;
  std::unique_ptr<ChildProcess> _process;
};

}  // namespace talpex::testkit
