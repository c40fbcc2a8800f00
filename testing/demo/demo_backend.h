#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/core/runtime/json_read.h"
#include "testing/fake_backend.h"
#include "testing/scripted_server.h"
#include "testing/tls_fixture.h"

namespace talpex::demo {

// The outside world of the demo, in this process on `lo`: the backend (a
// FakeBackend on the build's edge addresses at 443, answering from the demo
// data), the responders of the reachability checks (plain HTTP on port 80,
// TLS on 443), the connectivity check (204 at the check URL) and the nodes'
// addresses (so that their pings answer). Construct it once the addresses
// are on `lo`.
class DemoBackend {
 public:
  struct Account {
    std::string email;
    std::string password;
  };

  // `data`: the demo data (testing/demo/demo_data.json):
  //   "account": {"email", "password", "subject"}, the one account;
  //   "answers": [{"method", "path", "data", "auth", "expiresInDays"}], each
  //   answered as {"code": 200, "message": "ok", "data": data}; "auth" true
  //   asks for a valid token of the account; "expiresInDays" N sets
  //   data.expireAt to N days from now.
  DemoBackend(const testkit::TlsFixture& ca, const Json& data);
  ~DemoBackend();
  DemoBackend(const DemoBackend&) = delete;
  DemoBackend& operator=(const DemoBackend&) = delete;

  const Account& account() const { return _account; }

  // The demo's own data (demo_data.json, compiled in).
  static Json builtInData();

 private:
  void _serveAnswers(const Json& answers);

  Account _account;
  std::unique_ptr<testkit::FakeBackend> _api;
  std::unique_ptr<testkit::FakeBackend> _tlsResponder;
  std::vector<std::unique_ptr<testkit::ScriptedServer>> _httpResponders;
};

}  // namespace talpex::demo
