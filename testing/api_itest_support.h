/*
 * Connects a real ApiClient to a local backend and lets a test drive single requests and inspect
 * what happened around them. Env owns the surroundings and builds clients from them; start() puts
 * a send on the loop and returns a shared Outcome at once, and finish() pumps the loop until that
 * Outcome is done. A request makes progress just while the loop is pumped. Clients hold pointers
 * into their Env, so they must not be used after it is gone.
 */
#pragma once
// The backend client against the fake backend on loopback: one fake per
// test, the client on the test's loop and virtual clock, the credential
// store and preferences in a temp folder.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ssl/context.hpp>

#include "app/platform/linux/linux_data_protection.h"
#include "app/core/api/api_client.h"
#include "app/core/api/edge/shared_preferences_edge_ip_store.h"
#include "app/core/runtime/spawn.h"
#include "app/core/utils/credential_storage.h"
#include "app/core/utils/preferences.h"
#include "testing/api_client_peer.h"
#include "testing/edge_manager_peer.h"
#include "testing/edge_test_support.h"
#include "testing/fake_backend.h"
#include "testing/loop_pump.h"
#include "testing/temp_dir.h"
#include "testing/tls_fixture.h"
#include "testing/virtual_clock.h"

namespace talpex::apitest {

using namespace std::chrono_literals;
using testkit::FakeBackend;

// Constant answers keep the device identity the same on whatever machine the tests run.
struct FixedDevice : DeviceInfoSource {
  std::string machineId() override { return "hw-test-1"; }
  std::string osName() override { return "Linux"; }
  std::string osVersion() override { return "6.1.0"; }
  std::string productName() override { return "Debian GNU/Linux 12"; }
  std::string hostName() override { return "desk"; }
};

inline DeviceInfoManager::Inputs fixedIdentity() {
  DeviceInfoManager::Inputs in;
  in.device = std::make_shared<FixedDevice>();
  // Env::options() gives the client the same version through appVersionResolver; change both
  // together, or the two sources disagree.
  in.appVersion = [] { return std::string("1.4.2"); };
  return in;
}

// A channel to the fake at one of its loopback addresses.
inline EdgeChannel channel(std::string id, std::string ip, std::int64_t priority, std::string sni = "localhost") {
  return edge_test::tlsChannel(std::move(id), {std::move(ip)}, priority, std::move(sni));
}

// The order of members matters: `ca` is built in `dir`, `fake` and `tls` from `ca`, `clock` and
// `ex` from `io`. Destruction runs in reverse, so the temporary folder goes last.
struct Env {
  testkit::TempDir dir{"talpex-api"};
  testkit::TlsFixture ca{dir.path()};
  std::unique_ptr<FakeBackend> fake = std::make_unique<FakeBackend>(ca);
  asio::io_context io;
  testkit::VirtualClock clock{io};
  asio::ssl::context tls = ca.clientContext();
  Executor ex = io.get_executor();
  // Each client made from this Env gets an edge address store over these same preferences, so a
  // test can build a second client on what the first one left there.
  std::shared_ptr<Preferences> prefs = Preferences::inMemory();
  std::shared_ptr<const DataProtection> protection = std::make_shared<LinuxDataProtection>(dir / "keys" / "user.key");
  DeviceInfoManager identity{fixedIdentity()};
  std::vector<std::string> console;

  Env() { CredentialStorage::configure(dir / "credentials.sealed", protection); }
  // The credential store's configuration is static, hence shared by the process: without the reset
  // it would still name a file in this Env's deleted folder. For the same reason two Envs should
  // not overlap.
  ~Env() { CredentialStorage::restoreDefaults(); }

  ApiClient::Options options(std::vector<EdgeChannel> channels) {
    ApiClient::Options o;
    o.baseUrl = fake->baseUrl();
    o.channels = std::move(channels);
    o.store = std::make_shared<SharedPreferencesEdgeIpStore>(prefs);
    // Plain pointers to members, like the clock and identity below; the console callback likewise
    // captures `this`.
    o.tls = &tls;
    o.clock = &clock;
    o.identity = &identity;
    o.console = [this](const std::string& line) { console.push_back(line); };
    o.appVersionResolver = [] { return std::optional<std::string>("1.4.2"); };
    return o;
  }
  std::shared_ptr<ApiClient> client(std::vector<EdgeChannel> channels = {channel("a", "127.0.0.2", 1)}) {
    auto c = ApiClient::create(ex, options(std::move(channels)));
    clock.poll();  // the first seeding
    return c;
  }
  static bool edgeBanned(const std::shared_ptr<ApiClient>& client, const std::string& id) {
    return EdgeManagerPeer::bannedChannelIds(*client->edgeManager()).count(id) == 1;
  }
  // Runs the loop until the fake's requests satisfy `done` (the fake's own
  // waitFor would block the loop the client runs on).
  bool arrived(const std::function<bool(const std::vector<FakeBackend::Request>&)>& done) {
    // The request list is fetched again for each check, so `done` sees those that arrived while
    // pumping.
    return testkit::pumpUntil(io, [&] { return done(fake->requests()); });
  }
  bool said(const std::string& piece) const {
    for (const auto& line : console) {
      // A piece has to lie within one line; text spread over two lines is not found.
      if (line.find(piece) != std::string::npos) return true;
    }
    return false;
  }
};

// `done` is set last, after a response or a failure was stored, so whoever sees it true can read
// the rest.
struct Outcome {
  bool done = false;
  std::optional<ApiHttpResponse> response;
  std::optional<ApiRequestError> error;
  std::string other;  // a failure that was no ApiRequestError (a fault)
};

inline std::shared_ptr<Outcome> start(Env& env, std::shared_ptr<ApiRequestClient> client, ApiRequest request) {
  auto out = std::make_shared<Outcome>();
  // Captures copies, so the client, the request and the Outcome do not depend on the caller's
  // variables while the task runs.
  spawn::start(env.ex, spawn::invoke([=]() -> Task<void> {
                 auto send = client->send(request);
                 try {
                   out->response = co_await std::move(send);
                 } catch (const ApiRequestError& e) {
                   out->error = e;
                 } catch (const std::exception& e) {
                   out->other = e.what();
                 }
                 out->done = true;
               }));
  return out;
}

inline Outcome finish(Env& env, const std::shared_ptr<Outcome>& out,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  // EXPECT, since ASSERT cannot be used in a function that returns a value: after a timeout the
  // test is marked failed but goes on with an Outcome whose `done` is false.
  EXPECT_TRUE(testkit::pumpUntil(
      env.io, [&] { return out->done; }, limit))
      << "request never ended";
  // An ApiRequestError is a legitimate result left for the test to judge; another exception with a
  // message fails it here.
  EXPECT_EQ(out->other, "");
  return *out;
}

inline ApiRequest request(std::string method, std::string path, std::optional<Json> body = std::nullopt) {
  ApiRequest r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.body = std::move(body);
  return r;
}

}  // namespace talpex::apitest
