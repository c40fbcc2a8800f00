// The engine wired as the program runs it, against the fake backend: the
// subscription holder's answers reach the remote-control coordinator of the
// engine's own providers.
#include "app/ui/shell/engine.h"

#include <gtest/gtest.h>

#include <chrono>

#include <boost/asio/ssl/context.hpp>

#include "testing/fake_backend.h"
#include "testing/state_fixture.h"
#include "testing/task_outcome.h"
#include "testing/tls_fixture.h"
#include "tests/ui/shell/engine_fixture.h"

namespace talpex {
namespace engine_itest {
namespace {

using namespace std::chrono_literals;
using testkit::FakeBackend;

class EngineWiring : public enginetest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    backend.route("GET", "/subscription", [](const FakeBackend::Request&, const FakeBackend::Params&) {
      Json data{{"status", "ACTIVE"}};
      data["control"] = Json{{"serverTime", serverTime()}, {"jitterSeconds", 0}, {"nodesVersion", 4}};
      return FakeBackend::envelope(200, "ok", data);
    });
  }

  static std::int64_t serverTime() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  Engine::Options options() {
    auto o = baseOptions();
    o.apiClient = loopbackApiClient(backend.baseUrl(), &tls, "1.0.0");
    return o;
  }

  testkit::TlsFixture ca{dir.path()};
  FakeBackend backend{ca};
  asio::ssl::context tls = ca.clientContext();
};

TEST_F(EngineWiring, TheSubscriptionsControlBlockReachesTheEnginesCoordinator) {
  Engine engine(options());
  engine.start();
  auto load = onLoop(engine, [&] {
    return testkit::launch(engine.executor(), engine.state().subscription()->loadSubscription());
  });
  ASSERT_TRUE(eventually(engine, [&] { return load->done; }));
  ASSERT_TRUE(onLoop(engine, [&] { return load->value.has_value() && load->value->has_value(); }));
  // The first version seen is the coordinator's baseline, kept in the settings.
  EXPECT_TRUE(eventually(engine, [&] { return harness.settings.remoteControlNodesVersion() == 4; }));
  EXPECT_EQ(backend.count("GET", "/subscription"), 1);
  engine.stop();
}

}  // namespace
}  // namespace engine_itest
}  // namespace talpex
