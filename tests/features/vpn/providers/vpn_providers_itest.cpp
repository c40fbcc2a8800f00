// The engine's providers against the fake backend (node list, reports) and
// a scripted worker: made on first read and wired to each other, released
// in reverse, and a backend-requested refresh and reconnect end to end.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/core/utils/ui_log.h"
#include "app/features/vpn/control/remote_control.h"
#include "app/features/vpn/providers/vpn_providers.h"
#include "app/platform/linux/gnome_proxy_settings.h"
#include "app/core/runtime/seeded_random.h"
#include "testing/gated_worker_script.h"
#include "testing/scripted_collaborators.h"
#include "testing/scripted_worker.h"
#include "testing/virtual_time_runner.h"
#include "testing/vpn_notifier_peer.h"
#include "testing/backend_itest_support.h"
#include "testing/xray_core_harness.h"

namespace talpex {
namespace vpn_providers_itest {
namespace {

using testkit::FakeBackend;

Json nodeList(const std::vector<VpnNode>& nodes) {
  Json data = Json::array();
  for (const auto& n : nodes) data.push_back(n.toJson());
  return data;
}

// Takes the place of the real monitor and watches nothing; it counts stops, so a test can tell
// whether and how often it was ended.
class RecordingMonitor final : public HealthMonitor {
 public:
  void start() override {}
  void stop() override { ++stops; }
  int stops = 0;
};

class VpnProvidersTest : public ::testing::Test {
 protected:
  // Set for the whole suite, not in SetUp: proxyStore is built with the fixture, before SetUp
  // runs, and GSettings picks its backend once per process.
  static void SetUpTestSuite() { ::setenv("GSETTINGS_BACKEND", "memory", 1); }

  // Builds from the outside in: worker and node route, then the service that talks to them, then
  // the providers that point at the service. The bus address names a path where nothing here
  // listens, which keeps the machine's real system bus out.
  void SetUp() override {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + env.dir.file("no_bus")).c_str(), 1);
    UiLog::configure({env.dir / "log"}, Clock::system());
    worker = std::make_unique<testkit::ScriptedWorker>(socket, script.script());
    env.fake->route("GET", "/nodes", [list = nodeList(nodes)](const FakeBackend::Request&, const FakeBackend::Params&) {
      return FakeBackend::envelope(200, "ok", list);
    });
    service =
        std::make_unique<VpnService>(testkit::scriptedCollaborators(*harness.core, telemetry, socket, env.dir.path()));
    providers = std::make_unique<VpnProviders>(options());
  }

  void TearDown() override {
    // The providers go first because their options hold bare pointers to the service, the core and
    // the telemetry. The worker goes only after the loop has been pumped.
    providers.reset();
    script.shutdown();
    testkit::pumpUntilQuiet(env.io, std::chrono::milliseconds(200));
    worker.reset();
    // A stopped io_context runs nothing until restart(). run_for returns early once no work is
    // left, so two seconds is a ceiling.
    env.io.restart();
    env.io.run_for(std::chrono::seconds(2));
    UiLog::restoreDefaults();
  }

  VpnProviders::Options options() {
    VpnProviders::Options o;
    o.executor = env.ex;
    o.clock = &env.clock;
    o.random = std::make_shared<SeededRandom>(3);
    o.console = [this](const std::string& line) { console.push_back(line); };
    o.apiClient = api;
    o.service = service.get();
    o.settings = &harness.settings;
    o.core = harness.core.get();
    o.telemetry = &telemetry;
    // The test keeps its own reference to each monitor, so stops can still be read after the
    // providers have let go of theirs.
    o.monitors = [this](HealthMonitorSetup) -> std::shared_ptr<HealthMonitor> {
      auto m = std::make_shared<RecordingMonitor>();
      monitors.push_back(m);
      return m;
    };
    o.packageInfo = [] { return NodeTelemetryReporter::PackageInfo{"1.4.2", "7"}; };
    return o;
  }

  template <typename T>
  T await(Task<T> task) {
    auto result = apitest::await(env, std::move(task));
    if (result.error) std::rethrow_exception(result.error);
    return std::move(*result.value);
  }
  // result.value must hold something to be moved out, so a void task is wrapped in one that
  // returns true. The wrapper takes the task as a parameter, which keeps it in the coroutine's own
  // frame.
  void await(Task<void> task) {
    auto wrapped = [](Task<void> t) -> Task<bool> {
      co_await std::move(t);
      co_return true;
    };
    await(wrapped(std::move(task)));
  }
  void advance(Duration d) { testkit::advanceWithSockets(env.io, env.clock, d, std::chrono::milliseconds(60)); }

  std::vector<Json> reports() const {
    std::vector<Json> out;
    for (const auto& r : env.fake->requests()) {
      if (r.method == "POST" && r.path == "/config/node-telemetry") out.push_back(json_read::parse(r.body));
    }
    return out;
  }
  int nodeFetches() const {
    int n = 0;
    for (const auto& r : env.fake->requests()) n += (r.method == "GET" && r.path == "/nodes") ? 1 : 0;
    return n;
  }

  // Members are destroyed from the bottom up: the providers go before the service, and both before
  // the telemetry, harness and env they were given.
  apitest::Env env;
  std::shared_ptr<ApiClient> api = env.client();
  std::string socket = env.dir.file("worker.sock");
  coretest::XrayCoreHarness harness;
  NodeTelemetry telemetry{env.clock};
  GnomeProxySettings proxyStore;
  testkit::GatedWorkerScript script;
  std::unique_ptr<testkit::ScriptedWorker> worker;
  std::unique_ptr<VpnService> service;
  std::unique_ptr<VpnProviders> providers;
  std::vector<std::shared_ptr<RecordingMonitor>> monitors;
  std::vector<std::string> console;
  std::vector<VpnNode> nodes = {coretest::realityNode("n1"), coretest::realityNode("n2")};
};

TEST_F(VpnProvidersTest, TheNotifierIsBuiltOnceAndSignOutResetsTheCoordinator) {
  auto& vpn = providers->vpn();
  EXPECT_EQ(&providers->vpn(), &vpn);
  EXPECT_EQ(&providers->remoteControl(), &providers->remoteControl());
  const auto generation = providers->remoteControl().generation();
  await(vpn.loadNodes());
  EXPECT_EQ(vpn.state().nodes(), nodes);
  EXPECT_EQ(nodeFetches(), 1);
  await(vpn.clearAccountState());
  EXPECT_EQ(providers->remoteControl().generation(), generation + 1);
}

TEST_F(VpnProvidersTest, AStartIsAskedOnlyThroughTheGateAndOnlyWhileTheTunnelIsOff) {
  bool allowed = false;
  // Replaces the providers from SetUp, which were not read yet. The gate captures allowed by
  // reference, so setting it below changes the answer without building again.
  providers = std::make_unique<VpnProviders>([&] {
    auto o = options();
    o.startAllowed = [&allowed] { return allowed; };
    return o;
  }());
  auto& vpn = providers->vpn();
  await(vpn.loadNodes());
  // Refused by the gate: nothing is sent to the worker.
  EXPECT_FALSE(await(providers->requestStart()));
  EXPECT_EQ(vpn.state().status(), VpnStatus::disconnected);
  EXPECT_EQ(script.count("start"), 0);
  allowed = true;
  EXPECT_TRUE(await(providers->requestStart()));
  EXPECT_EQ(vpn.state().status(), VpnStatus::connected);
  // A second request while on switches nothing, on or off.
  EXPECT_FALSE(await(providers->requestStart()));
  EXPECT_EQ(vpn.state().status(), VpnStatus::connected);
  // Still one: a request that toggled the tunnel would show as disconnected above, one that
  // restarted it as a second start here.
  EXPECT_EQ(script.count("start"), 1);
}

TEST_F(VpnProvidersTest, TheTimersOfTheNotifierAndTheReporterEndWithTheProviders) {
  auto& vpn = providers->vpn();
  await(vpn.loadNodes());
  await(vpn.toggleConnection());
  ASSERT_EQ(vpn.state().status(), VpnStatus::connected);
  providers->dispose();
  EXPECT_EQ(monitors.back()->stops, 1);
  EXPECT_FALSE(VpnNotifierPeer::liveCheckRunning(vpn));
  // Both counts are taken after dispose(), so what the teardown itself sent is left out and only a
  // timer still alive could raise them. Two hours is enough for an hourly report to fall due.
  const int statuses = script.count("status");
  const auto posts = reports().size();
  // Neither the live check, the node-list check nor the hourly report runs any more.
  advance(std::chrono::hours(2));
  EXPECT_EQ(script.count("status"), statuses);
  EXPECT_EQ(reports().size(), posts);
}

TEST_F(VpnProvidersTest, ABackendRequestRefreshesTheListAndReconnectsOnce) {
  auto& vpn = providers->vpn();
  auto& control = providers->remoteControl();
  await(vpn.loadNodes());
  await(vpn.toggleConnection());
  ASSERT_EQ(vpn.state().status(), VpnStatus::connected);
  // Puts the connection ten seconds before serverTime, which is also the reconnectBefore below.
  // serverTime is cut to whole seconds: without the gap, a connection made at 100.4 would be held
  // against 100 and not be the older one.
  env.clock.advance(std::chrono::seconds(10));
  const auto serverTime =
      std::chrono::duration_cast<std::chrono::seconds>(env.clock.wallNow().time_since_epoch()).count();
  // The first version seen is the baseline: nothing runs.
  control.onControl(
      RemoteControl{.serverTime = serverTime, .jitterSeconds = 0, .nodesVersion = 4, .reconnectBefore = std::nullopt},
      control.generation());
  testkit::pumpUntilQuiet(env.io, std::chrono::milliseconds(100));
  EXPECT_FALSE(control.hasPendingRun());
  const int fetches = nodeFetches();
  const int starts = script.count("start");
  control.onControl(
      RemoteControl{.serverTime = serverTime, .jitterSeconds = 0, .nodesVersion = 5, .reconnectBefore = serverTime},
      control.generation());
  // Pending and running are both watched, since a run first waits and then works. At most 200
  // steps of 250 ms, 50 seconds of virtual time, so a stuck run ends in a failed check, not a
  // hang.
  for (int i = 0; i < 200 && (control.hasPendingRun() || control.isRunning()); ++i)
    advance(std::chrono::milliseconds(250));
  EXPECT_FALSE(control.isRunning());
  EXPECT_EQ(nodeFetches(), fetches + 1);
  EXPECT_EQ(script.count("start"), starts + 1);
  EXPECT_EQ(vpn.state().status(), VpnStatus::connected);
  // The next report carries both results.
  await(vpn.toggleConnection());
  ASSERT_TRUE(testkit::pumpUntil(env.io, [&] { return !reports().empty(); }));
  // A missing field reads as an empty array, so the size check fails and prints the report instead
  // of indexing past the end.
  const Json applied = reports().back().value("controlApplied", Json::array());
  ASSERT_EQ(applied.size(), 2u) << reports().back().dump();
  EXPECT_EQ(applied[0]["action"], "nodes");
  EXPECT_EQ(applied[0]["result"], "ok");
  EXPECT_EQ(applied[1]["action"], "reconnect");
  EXPECT_EQ(applied[1]["result"], "ok");
}

// The handle returned by listen() is the subscription. Two are taken to show that dropping one
// while the other lives does not stop the stream.
TEST_F(VpnProvidersTest, TrafficRatesAreAskedForOnlyWhileSomeoneListens) {
  auto& stream = providers->trafficStats();
  EXPECT_FALSE(stream.running());
  auto first = stream.listen([](const TrafficStats&) {});
  auto second = stream.listen([](const TrafficStats&) {});
  EXPECT_TRUE(stream.running());
  first.reset();
  EXPECT_TRUE(stream.running());
  second.reset();
  EXPECT_FALSE(stream.running());
}

}  // namespace
}  // namespace vpn_providers_itest
}  // namespace talpex
