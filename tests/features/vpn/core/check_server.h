#pragma once
// nginx answering the connectivity checks on 127.0.0.1, over TLS with a
// test-CA leaf for that address (server 0) and plain (server 1).

#include <memory>
#include <string>
#include <vector>

#include "testing/nginx_fixture.h"
#include "testing/temp_dir.h"
#include "testing/tls_fixture.h"

namespace talpex::coretest {

struct CheckServer {
  testkit::TempDir dir{"talpex-check"};
  testkit::TlsFixture ca{dir.path().string()};
  std::unique_ptr<testkit::NginxFixture> nginx;
  CheckServer() {
    const auto leaf = ca.issue("check", {"check.test"}, {"127.0.0.1"});
    const std::string extra =
        "    location = /generate_204 { return 204; }\n"
        "    location = /ok { default_type text/plain; return 200 'ok'; }\n"
        "    location = /moved { return 301 /generate_204; }\n";
    nginx = std::make_unique<testkit::NginxFixture>(std::vector<testkit::NginxFixture::Server>{
        {"127.0.0.1", 0, leaf.certPath, leaf.keyPath, extra}, {"127.0.0.1", 0, "", "", extra}});
    nginx->start();
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(nginx->port(0)) + path; }
};

}  // namespace talpex::coretest
