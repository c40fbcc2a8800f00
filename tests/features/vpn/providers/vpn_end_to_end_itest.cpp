// The whole tunnel road with real peers: a signed-in account at the fake
// backend behind the real client, the engine's providers with the real line
// monitor, and svc_host running the stand-in worker with the fake core as
// `xray`, in a private network namespace on the virtual clock.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstdlib>

#include "app/core/runtime/seeded_random.h"
#include "app/features/subscription/data/subscription.h"
#include "app/features/vpn/control/remote_control.h"
#include "app/features/vpn/providers/node_choice.h"
#include "app/features/vpn/providers/vpn_providers.h"
#include "app/features/vpn/health/net_reachability.h"
#include "app/platform/linux/gnome_proxy_settings.h"
#include "testing/loop_pump.h"
#include "testing/net_namespace.h"
#include "testing/scripted_server.h"
#include "testing/state_fixture.h"
#include "testing/tcp_round_trip.h"
#include "testing/temp_home.h"
#include "testing/tunnel_worker_rig.h"
#include "tests/features/vpn/core/check_server.h"
#include "testing/xray_core_harness.h"

namespace talpex {
namespace vpn_end_to_end_itest {
namespace {

using namespace std::chrono_literals;
using testkit::FakeBackend;
using Line = testkit::FakeCoreScriptClient::Line;
using Scheme = ProxySettings::Scheme;
using Endpoint = ProxySettings::Endpoint;

const Endpoint kOurProxy{"127.0.0.1", 39302};
const Endpoint kUsersProxy{"10.1.2.3", 3128};
const char* const kTelemetryPath = "/config/node-telemetry";
const char* const kPassword = "pw-7Hq2-account";

// Two nodes of one server: the main one and its Hysteria2 backup.
std::vector<VpnNode> oneServer() { return {coretest::realityNode("n1"), testnodes::backup(testnodes::hy2("hy2-n1"))}; }

// The machine as the reachability checks see it: one ordinary interface,
// and the check server standing in for the public resolvers.
NetReachability::Settings onlineThrough(Clock& clock, std::uint16_t httpPort) {
  InterfaceAddress wired;
  wired.name = "eth0";
  wired.length = 4;
  ::inet_pton(AF_INET, "192.0.2.10", wired.address.data());
  NetReachability::Settings s;
  s.firstWave = {"127.0.0.1"};
  s.httpPort = httpPort;
  s.clock = &clock;
  s.lister = [wired] { return std::vector<InterfaceAddress>{wired}; };
  return s;
}

// The backend's node list carries the nodes in the form the cache keeps.
Json nodeList(const std::vector<VpnNode>& nodes) { return json_read::parse(node_choice::encodeCached(nodes)); }

class VpnEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::setenv("GSETTINGS_BACKEND", "memory", 1); }

  void SetUp() override {
    testkit::net_namespace::enterPrivate();
    rig = std::make_unique<testkit::TunnelWorkerRig>();
    using Places = testkit::StateFixture::Places;
    f = std::make_unique<testkit::StateFixture>([this] { return controlHooks(); },
                                                home ? Places::productDefaults : Places::fixtureFolder);
    harness = home ? std::make_unique<coretest::XrayCoreHarness>(f->clock(), f->settings())
                   : std::make_unique<coretest::XrayCoreHarness>(f->clock());
    check = std::make_unique<coretest::CheckServer>();
    check->ca.trustIn(harness->tls);
    harness->tls.set_verify_mode(asio::ssl::verify_peer);
    NetReachability::configure(onlineThrough(f->clock(), static_cast<std::uint16_t>(check->nginx->port(1))));
    telemetry = std::make_unique<NodeTelemetry>(f->clock());
    auto collaborators = rig->collaborators(*harness->core, *telemetry);
    if (home) {  // the desktop proxy's snapshot at its own place too
      collaborators.proxy = std::make_shared<WindowsSystemProxy>(
          Clock::system(),
          WindowsSystemProxy::Options{.settings = {}, .snapshotFile = {}, .console = [](std::string_view) {}});
    }
    service = std::make_unique<VpnService>(std::move(collaborators));
    providers = std::make_unique<VpnProviders>(options());

    store.setMode("manual");
    store.setEndpoint(Scheme::http, kUsersProxy);
    store.setEndpoint(Scheme::https, std::nullopt);
    store.sync();

    auto& backend = f->backend();
    backend.addAccount("user@example.com", kPassword);
    backend.requireAuth({"/nodes", "/subscription"});
    backend.route("GET", "/nodes", [this](const FakeBackend::Request&, const FakeBackend::Params&) {
      return FakeBackend::envelope(200, "ok", nodeList(nodes));
    });
    backend.route("GET", "/subscription", [this](const FakeBackend::Request&, const FakeBackend::Params&) {
      Json data{{"status", "ACTIVE"}};
      if (control) data["control"] = *control;
      return FakeBackend::envelope(200, "ok", data);
    });
  }

  void TearDown() override {
    if (providers) providers->dispose();
    // Pipe exchanges and proxy changes post back to the loop: let them end.
    if (f) f->settle();
    providers.reset();
    rig.reset();
    if (f) f->settle();
    NetReachability::restoreDefaults();
  }

  VpnProviders::Options options() {
    VpnProviders::Options o;
    o.executor = f->io().get_executor();
    o.clock = &f->clock();
    o.random = std::make_shared<SeededRandom>(5);
    o.console = [this](const std::string& line) { console.push_back(line); };
    o.apiClient = f->container().apiClient();
    o.service = service.get();
    o.settings = &harness->settings;
    o.core = harness->core.get();
    o.telemetry = telemetry.get();
    o.checkUrl = check->url("/generate_204");
    o.packageInfo = [] { return NodeTelemetryReporter::PackageInfo{"1.4.2", "7"}; };
    return o;
  }

  // The subscription holder's answers go to the coordinator, as the shell wires them.
  SubscriptionNotifier::ControlHooks controlHooks() {
    SubscriptionNotifier::ControlHooks hooks;
    hooks.generation = [this] { return providers ? providers->remoteControl().generation() : 0; };
    hooks.onControl = [this](const std::optional<Json>& block, std::uint64_t generation) {
      if (!providers) return;
      providers->remoteControl().onControl(block ? RemoteControl::tryParse(*block) : std::nullopt, generation);
    };
    return hooks;
  }

  VpnNotifier& vpn() { return providers->vpn(); }

  // Runs the task to its end while sockets work, moving virtual time on in
  // small steps for the waits the tunnel road takes on the engine's clock.
  void finish(Task<void> task) {
    auto out = f->start(std::move(task));
    for (int i = 0; i < 400 && !out->done; ++i) f->advance(100ms);
    ASSERT_TRUE(out->done) << "the task never ended";
    if (out->error) std::rethrow_exception(out->error);
  }

  void signInAndLoad() {
    f->run(f->container().auth()->login("user@example.com", kPassword));
    finish(vpn().loadNodes());
    auto subscription = f->run(f->container().subscription()->loadSubscription());
    ASSERT_TRUE(subscription.has_value());
    ASSERT_TRUE(subscription::canStartVpnWithSubscription(
        &*subscription, f->container().subscription()->lastLoadFailed(), f->clock().wallNow()));
  }

  void connect() {
    finish(vpn().toggleConnection());
    f->settle();
  }

  std::optional<Endpoint> httpProxy() { return store.mode() == "manual" ? store.endpoint(Scheme::http) : std::nullopt; }

  // A request as the desktop sends it, through the proxy it was given.
  void expectRequestGoesThrough(const testkit::ScriptedServer& site, int connectionsBefore) {
    const auto proxy = httpProxy();
    ASSERT_EQ(proxy, kOurProxy);
    const std::string reply = testkit::tcpRoundTrip(
        proxy->host, proxy->port, "GET http://127.0.0.2:8080/ HTTP/1.1\r\nHost: 127.0.0.2:8080\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK", 0), 0u) << reply;
    EXPECT_TRUE(reply.ends_with("ok")) << reply;
    EXPECT_EQ(site.connections(), connectionsBefore + 1);
  }

  bool logged(const std::string& prefix) const {
    const auto lines = f->uiLogLines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  }

  std::vector<Json> reports() const {
    std::vector<Json> out;
    for (const auto& r : f->backend().requests()) {
      if (r.method == "POST" && r.path == kTelemetryPath) out.push_back(r.json());
    }
    return out;
  }

  std::string activeLine() {
    auto query = harness->core->control().activeOutboundTag(2s);
    auto out = f->start(std::move(query));
    EXPECT_TRUE(f->waitUntil([&] { return out->done; }));
    return out->value && *out->value ? **out->value : std::string();
  }

  // Set before SetUp: the client keeps its files at the product's own
  // places under this home, not in the fixtures' folders.
  std::optional<testkit::TempHome> home;
  std::unique_ptr<testkit::TunnelWorkerRig> rig;
  std::unique_ptr<testkit::StateFixture> f;
  std::unique_ptr<coretest::XrayCoreHarness> harness;
  std::unique_ptr<coretest::CheckServer> check;
  std::unique_ptr<NodeTelemetry> telemetry;
  std::unique_ptr<VpnService> service;
  std::unique_ptr<VpnProviders> providers;
  GnomeProxySettings store;
  std::vector<std::string> console;
  std::vector<VpnNode> nodes = oneServer();
  std::optional<Json> control;
};

TEST_F(VpnEndToEnd, ConnectsSwitchesLinesWhenOneDiesAndReportsItOnDisconnect) {
  signInAndLoad();
  ASSERT_EQ(vpn().state().nodes().size(), 2u);
  ASSERT_EQ(harness->settings.protocolPreference(), "auto");
  const MonitorPlan plan = harness->core->monitorPlan(nodes[0], nodes);
  ASSERT_FALSE(plan.locked);
  ASSERT_EQ(plan.tags.size(), 2u);

  std::vector<VpnStatus> seen;
  auto watch = vpn().listen([&](const VpnState&, const VpnState& next) {
    if (seen.empty() || seen.back() != next.status()) seen.push_back(next.status());
  });
  testkit::ScriptedServer site(testkit::ScriptedServer::answersOk(), "127.0.0.2", 8080);
  connect();
  ASSERT_EQ(seen, (std::vector<VpnStatus>{VpnStatus::connecting, VpnStatus::connected}));
  EXPECT_TRUE(vpn().state().degraded());  // the stand-in brings up no adapter
  ASSERT_EQ(rig->corePids().size(), 1u);
  const auto connectedAt = f->clock().steadyNow();
  expectRequestGoesThrough(site, 0);

  const std::string active = activeLine();
  ASSERT_NE(std::find(plan.tags.begin(), plan.tags.end(), active), plan.tags.end()) << active;
  const std::string other = active == plan.tags[0] ? plan.tags[1] : plan.tags[0];
  const VpnState connected = vpn().state();
  // The startup check passes with both lines up; the line dies afterwards
  // and the next regular tick finds it.
  f->advance(connectedAt + 5s - f->clock().steadyNow());
  ASSERT_TRUE(f->waitUntil([&] { return logged("monitor: check (startup, round 1)"); }));
  rig->core().setLine(active, Line::dead);
  f->advance(connectedAt + 29s - f->clock().steadyNow());
  EXPECT_EQ(rig->core().overrideTarget(), "");
  f->advance(connectedAt + 31s - f->clock().steadyNow());
  // Decided by now; the override itself is a call to the core that may
  // still be on its way (no more virtual time passes while it goes).
  EXPECT_TRUE(f->waitUntil([&] { return rig->core().overrideTarget() == other; })) << rig->core().overrideTarget();
  // The switch happens inside the core: the tunnel's state does not move.
  EXPECT_EQ(vpn().state(), connected);
  EXPECT_EQ(seen.size(), 2u);
  expectRequestGoesThrough(site, 1);

  ASSERT_TRUE(reports().empty());
  finish(vpn().toggleConnection());
  EXPECT_EQ(vpn().state().status(), VpnStatus::disconnected);
  EXPECT_EQ(httpProxy(), kUsersProxy);
  EXPECT_TRUE(rig->corePids().empty());
  ASSERT_TRUE(f->waitUntil([&] { return !reports().empty(); }));
  f->settle();
  ASSERT_EQ(reports().size(), 1u);
  const Json report = reports()[0];
  const TagIdentity line = harness->core->parseOutboundTag(other);
  EXPECT_EQ(report.value("activeNodeUuid", Json()), line.nodeUuid) << report.dump();
  EXPECT_EQ(report.value("activeProtocol", Json()), line.protocol) << report.dump();
  EXPECT_EQ(report.value("activeAddressFamily", Json()), line.addressFamily) << report.dump();
  EXPECT_EQ(report.value("monitorSwitches", Json()), 1) << report.dump();
}

TEST_F(VpnEndToEnd, ABackendRequestRefreshesTheListAndRestartsTheTunnelOnce) {
  signInAndLoad();
  connect();
  ASSERT_EQ(vpn().state().status(), VpnStatus::connected);
  auto& coordinator = providers->remoteControl();
  f->advance(10s);
  const std::int64_t serverTime =
      std::chrono::duration_cast<std::chrono::seconds>(f->clock().wallNow().time_since_epoch()).count();

  // The first version seen is the baseline: nothing runs.
  control = Json{{"serverTime", serverTime}, {"jitterSeconds", 0}, {"nodesVersion", 4}};
  f->run(f->container().subscription()->loadSubscription());
  f->settle();
  EXPECT_FALSE(coordinator.hasPendingRun());
  EXPECT_FALSE(coordinator.isRunning());
  const int fetches = f->backend().count("GET", "/nodes");
  const auto coresBefore = rig->corePids();
  ASSERT_EQ(coresBefore.size(), 1u);

  std::vector<VpnStatus> seen;
  auto watch = vpn().listen([&](const VpnState& previous, const VpnState& next) {
    if (previous.status() != next.status()) seen.push_back(next.status());
  });
  control =
      Json{{"serverTime", serverTime}, {"jitterSeconds", 0}, {"nodesVersion", 5}, {"reconnectBefore", serverTime}};
  f->run(f->container().subscription()->loadSubscription());
  for (int i = 0; i < 200 && (coordinator.hasPendingRun() || coordinator.isRunning()); ++i) f->advance(250ms);
  ASSERT_FALSE(coordinator.hasPendingRun());
  ASSERT_FALSE(coordinator.isRunning());
  f->settle();
  EXPECT_EQ(f->backend().count("GET", "/nodes"), fetches + 1);
  EXPECT_EQ(vpn().state().status(), VpnStatus::connected);
  // One more start: a new core runs in place of the old one.
  EXPECT_EQ(seen, (std::vector<VpnStatus>{VpnStatus::connecting, VpnStatus::connected}));
  ASSERT_TRUE(f->waitUntil([&] { return rig->corePids().size() == 1 && rig->corePids() != coresBefore; }));
  watch.reset();

  // The next report carries both results.
  finish(vpn().toggleConnection());
  ASSERT_TRUE(f->waitUntil([&] { return !reports().empty(); }));
  f->settle();
  ASSERT_EQ(reports().size(), 1u);
  const Json report = reports()[0];
  const Json applied = report.value("controlApplied", Json::array());
  ASSERT_EQ(applied.size(), 2u) << report.dump();
  EXPECT_EQ(applied[0]["action"], "nodes");
  EXPECT_EQ(applied[0]["result"], "ok");
  EXPECT_EQ(applied[1]["action"], "reconnect");
  EXPECT_EQ(applied[1]["result"], "ok");
}

class VpnEndToEndInAHome : public VpnEndToEnd {
 protected:
  VpnEndToEndInAHome() { home.emplace(); }
};

unsigned modeOf(const struct stat& st) { return st.st_mode & 07777; }

TEST_F(VpnEndToEndInAHome, EverythingTheClientWritesIsPrivateAndHoldsNoSecret) {
  signInAndLoad();
  connect();
  ASSERT_EQ(vpn().state().status(), VpnStatus::connected);
  finish(vpn().toggleConnection());
  ASSERT_EQ(vpn().state().status(), VpnStatus::disconnected);
  f->settle();
  const auto token = f->storedToken();
  ASSERT_TRUE(token.has_value());
  const std::vector<std::string> secrets = {kPassword, *token, nodes[0].vlessUuid, nodes[1].hysteria2Password.value()};

  // The home was empty: everything in it is the client's.
  const auto entries = home->entries();
  for (const auto& entry : entries) {
    struct stat st {};
    ASSERT_EQ(::lstat(entry.c_str(), &st), 0) << entry;
    if (S_ISDIR(st.st_mode)) {
      EXPECT_EQ(modeOf(st), 0700u) << entry;
      continue;
    }
    ASSERT_TRUE(S_ISREG(st.st_mode)) << entry << " is neither a folder nor a file";
    EXPECT_EQ(modeOf(st), 0600u) << entry;
    const std::string bytes = testkit::readFile(entry);
    for (const auto& secret : secrets) EXPECT_EQ(bytes.find(secret), std::string::npos) << entry << " holds " << secret;
  }
  // Each of the client's stores wrote there (so the walk saw them all).
  for (const char* file :
       {".config/talpex/credentials.sealed", ".config/talpex/preferences.json", ".config/talpex/keys/user.key",
        ".config/talpex/rules/geosite.dat", ".config/talpex/system-proxy.json", ".local/state/talpex/ui.log"}) {
    EXPECT_NE(std::find(entries.begin(), entries.end(), *home / file), entries.end()) << file;
  }
}

}  // namespace
}  // namespace vpn_end_to_end_itest
}  // namespace talpex
