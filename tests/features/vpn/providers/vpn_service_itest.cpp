/*
 * Drives VpnService against a scripted worker on a local socket and checks what a command leaves
 * behind: flags, desktop proxy, log and console lines, telemetry counts. A fixture test installs a
 * reply script with serve(), makes the service, then runs its coroutines on the fixture's one
 * io_context, either to the end or side by side through begin(). The proxy is read back through
 * the test's own store in GSettings' memory backend, so the desktop's real settings are not
 * touched. Two later tests hold a start, one in the core and one at the worker, to fix the moment
 * at which a stop meets it.
 */
#include "app/features/vpn/providers/vpn_service.h"

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/timeout.h"
#include "app/core/runtime/utf_text.h"
#include "app/core/runtime/one_shot_waiter.h"
#include "app/core/runtime/spawn.h"
#include "app/core/utils/ui_log.h"
#include "app/platform/linux/gnome_proxy_settings.h"
#include "testing/gated_worker_script.h"
#include "testing/loop_pump.h"
#include "testing/run_task.h"
#include "testing/scripted_collaborators.h"
#include "testing/scripted_worker.h"
#include "testing/temp_dir.h"
#include "testing/xray_core_harness.h"

namespace talpex {
namespace vpn_service_itest {
namespace {

using testkit::ScriptedWorker;
using Scheme = ProxySettings::Scheme;
using Endpoint = ProxySettings::Endpoint;

// In system-proxy mode the service writes this endpoint to the desktop. kUsers differs in both
// host and port, so a check can tell whose proxy is set.
const Endpoint kOurs{"127.0.0.1", 39302};
const Endpoint kUsers{"10.1.2.3", 3128};

class VpnServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::setenv("GSETTINGS_BACKEND", "memory", 1); }
  void SetUp() override {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir.file("no_bus")).c_str(), 1);
    UiLog::configure({dir / "log"}, Clock::system());
    // The memory backend keeps its values for the life of the process, so an earlier test's proxy
    // would still be set here. sync() has the writes applied before the service reads them.
    store.setMode("none");
    store.setEndpoint(Scheme::http, std::nullopt);
    store.setEndpoint(Scheme::https, std::nullopt);
    store.sync();
  }
  void TearDown() override {
    // Background work (the adapter probe's blocking call) posts back to this
    // loop: let it finish before the loop goes away.
    EXPECT_TRUE(testkit::drain(io));
    UiLog::restoreDefaults();
  }

  // The old worker goes first, to free the socket path for the new one. A service already made
  // keeps using the same path, so a test can swap the worker under it.
  void serve(ScriptedWorker::Script script) {
    worker.reset();
    worker = std::make_unique<ScriptedWorker>(socket, std::move(script));
  }

  // Over the test's worker socket; `core` empty: the harness's.
  VpnService service(VpnCore* core = nullptr) {
    return VpnService(testkit::scriptedCollaborators(core ? *core : *harness.core, telemetry, socket, dir.path(),
                                                     [this](std::string_view line) { console.emplace_back(line); }));
  }

  void useUsersProxy() {
    store.setMode("manual");
    store.setEndpoint(Scheme::http, kUsers);
    store.sync();
  }
  // An endpoint can stay stored while the proxy is off, so it counts only in manual mode;
  // otherwise the answer is nullopt.
  std::optional<Endpoint> httpProxy() { return store.mode() == "manual" ? store.endpoint(Scheme::http) : std::nullopt; }
  std::string log() { return testkit::readFile(dir / "log" / "ui.log"); }
  bool consoleHas(const std::string& line) { return std::find(console.begin(), console.end(), line) != console.end(); }
  // Reading resets the counters, so a call returns only what was counted since the last one: call
  // it once and keep the result. With no payload it gives an empty object.
  Json startCounts() {
    auto payload = telemetry.snapshotPayloadAndReset({});
    return payload ? payload->value("winStart", Json::object()) : Json::object();
  }
  void start(VpnService& s) {
    const std::vector<VpnNode> nodes = {coretest::realityNode()};
    testkit::runTask(io, s.startVpn(nodes[0], nodes));
  }

  testkit::TempDir dir{"talpex-bridge"};
  std::string socket = dir.file("worker.sock");
  asio::io_context io;
  coretest::XrayCoreHarness harness;
  NodeTelemetry telemetry{Clock::system()};
  GnomeProxySettings store;
  std::vector<std::string> console;
  std::unique_ptr<ScriptedWorker> worker;
};

TEST_F(VpnServiceTest, StartRepliesSetModeProxyAndCounts) {
  struct Case {
    const char* name;
    Json reply;
    bool usersProxy;
    bool degraded;
    std::optional<Endpoint> proxyAfter;
    const char* logMode;
  };
  // Of these modes only system-proxy makes a start degraded. The last two rows show that neither
  // "ok" nor a readable mode is required: {"mode": 7} still starts and counts as tunOk, and the
  // log prints the raw value, 7, or null when there is none.
  const std::vector<Case> cases = {
      {"system-proxy, no reason", {{"ok", true}, {"mode", "system-proxy"}}, false, true, kOurs, "system-proxy"},
      {"tun over the user's proxy", {{"ok", true}, {"mode", "tun"}}, true, false, kUsers, "tun"},
      {"no mode", {{"ok", true}}, false, false, std::nullopt, "null"},
      {"mode not a text", {{"mode", 7}}, false, false, std::nullopt, "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    console.clear();
    if (c.usersProxy) useUsersProxy();
    serve(ScriptedWorker::replyWith(c.reply));
    auto s = service();
    start(s);
    EXPECT_TRUE(s.isRunning());
    EXPECT_EQ(s.isDegraded(), c.degraded);
    EXPECT_EQ(httpProxy(), c.proxyAfter);
    EXPECT_TRUE(consoleHas("VPN Service Started (pipe): " + c.reply.dump()));
    EXPECT_NE(log().find("start: pipe responded mode=" + std::string(c.logMode) + " ("), std::string::npos);
    EXPECT_NE(log().find("start: sending pipe start (node=n1)"), std::string::npos);
    const Json request = json_read::parse(worker->requests().at(0));
    EXPECT_EQ(request["cmd"], "start");
    EXPECT_TRUE(request["config"].is_object());
    const Json counts = startCounts();
    // With no fallback_reason in the reply, the console text becomes "(no reason)" and the
    // telemetry bucket "other".
    if (c.degraded) {
      EXPECT_TRUE(consoleHas("VPN degraded to system-proxy mode: (no reason)"));
      EXPECT_EQ(counts["tunFallback"], 1);
      EXPECT_EQ(counts["reasons"]["other"], 1);
    } else {
      EXPECT_EQ(counts["tunOk"], 1);
    }
    testkit::runTask(io, s.stopVpn());
    worker.reset();
  }
}

TEST_F(VpnServiceTest, StartErrorIsLoggedCountedAndRaised) {
  // Only the second error raises fallbackFailed. It also has a line break, which the exception and
  // the console keep, while the log gets "TUN failed: wintun missing | second line" on one line.
  for (const std::string error : {"x", "TUN failed: wintun missing\nsecond line"}) {
    SCOPED_TRACE(error);
    serve(ScriptedWorker::replyWith({{"error", error}}));
    auto s = service();
    try {
      start(s);
      ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), "Exception: Service error: " + error);
    }
    EXPECT_FALSE(s.isRunning());
    EXPECT_TRUE(consoleHas("Failed to start VPN via Service: Exception: Service error: " + error));
    EXPECT_NE(log().find("start: FAILED: " + VpnService::oneLine("Exception: Service error: " + error) + "\n"),
              std::string::npos);
    // The adapter probe runs on its own; let it write its line.
    testkit::pumpUntil(io, [&] { return log().find("adapterProbe(startFailed)") != std::string::npos; });
    EXPECT_NE(log().find("adapterProbe(startFailed)"), std::string::npos);
    const Json counts = startCounts();
    EXPECT_EQ(counts.value("fallbackFailed", 0), error == "x" ? 0 : 1);
    worker.reset();
  }
}

TEST_F(VpnServiceTest, FailedGenerationNeverReachesTheWorker) {
  serve(ScriptedWorker::replyWith({{"ok", true}}));
  auto s = service();
  VpnNode broken = testnodes::hy2("hy2-bad");
  // Without the pinned hash the core cannot make a configuration, and that error comes before the
  // service connects: the worker sees no connection and the log holds no failed start.
  broken.pinnedPeerCertSha256 = std::nullopt;
  EXPECT_THROW(testkit::runTask(io, s.startVpn(broken, {broken})), StateError);
  EXPECT_EQ(worker->connections(), 0);
  EXPECT_EQ(log().find("start: FAILED"), std::string::npos);
}

TEST_F(VpnServiceTest, StopRestoresTheProxyBeforeTheCommand) {
  useUsersProxy();
  std::optional<Endpoint> seenAtStop;
  std::string seenMode;
  // The script runs on the worker's side while stopVpn waits for the reply, so what it reads is
  // the desktop state at the moment the command arrives. Restoring the proxy after the command
  // would show kOurs here.
  serve([&](ScriptedWorker::Connection& c) {
    const Json request = json_read::parse(c.readRequest());
    if (request["cmd"] == "stop") {
      GnomeProxySettings view;
      seenMode = view.mode();
      seenAtStop = view.endpoint(Scheme::http);
      c.reply({{"ok", true}});
    } else {
      c.reply({{"ok", true}, {"mode", "system-proxy"}, {"fallback_reason", "no adapter"}});
    }
  });
  auto s = service();
  start(s);
  EXPECT_EQ(httpProxy(), kOurs);
  EXPECT_TRUE(consoleHas("VPN degraded to system-proxy mode: no adapter"));
  testkit::runTask(io, s.stopVpn());
  EXPECT_EQ(seenMode, "manual");
  EXPECT_EQ(seenAtStop, kUsers);
  EXPECT_FALSE(s.isRunning());
  EXPECT_FALSE(s.isDegraded());
  EXPECT_TRUE(consoleHas("Stop response (pipe): {\"ok\":true}"));
  EXPECT_NE(log().find("stop: pipe responded"), std::string::npos);
}

TEST_F(VpnServiceTest, StopWithoutAnAnswerNeverFails) {
  // Reads the request and returns, which ends the connection without a reply. The service turns
  // that into a console line, clears its flags anyway and raises nothing.
  serve([](ScriptedWorker::Connection& c) { c.readRequest(); });
  auto s = service();
  EXPECT_NO_THROW(testkit::runTask(io, s.stopVpn()));
  EXPECT_FALSE(s.isRunning());
  EXPECT_FALSE(s.isDegraded());
  ASSERT_FALSE(console.empty());
  EXPECT_EQ(console.back().rfind("Error calling stop service: ", 0), 0u) << console.back();
  EXPECT_EQ(log().find("stop: pipe responded"), std::string::npos);
}

TEST_F(VpnServiceTest, StatusReadsOnlyJsonTrueAndKeepsTheProxyInStep) {
  serve(ScriptedWorker::replyWith({{"running", "true"}}));
  auto s = service();
  EXPECT_FALSE(testkit::runTask(io, s.checkStatus()));
  EXPECT_FALSE(s.isRunning());

  serve(ScriptedWorker::replyWith({{"running", true}, {"mode", "system-proxy"}}));
  // Set before the check, so the service finds the user's endpoint and remembers it when it writes
  // its own; that is what comes back once the worker is gone.
  useUsersProxy();
  EXPECT_TRUE(testkit::runTask(io, s.checkStatus()));
  EXPECT_TRUE(s.isDegraded());
  EXPECT_EQ(httpProxy(), kOurs);

  // The worker goes away: false, and our proxy removed although a degraded tunnel may run.
  worker.reset();
  EXPECT_FALSE(testkit::runTask(io, s.checkStatus()));
  EXPECT_FALSE(s.isDegraded());
  EXPECT_EQ(httpProxy(), kUsers);

  // The next good answer puts it back.
  serve(ScriptedWorker::replyWith({{"running", true}, {"mode", "system-proxy"}}));
  EXPECT_TRUE(testkit::runTask(io, s.checkStatus()));
  EXPECT_EQ(httpProxy(), kOurs);
}

TEST_F(VpnServiceTest, SilentWorkerAnswersFalseAfterTheReplyLimit) {
  serve(ScriptedWorker::silent());
  auto s = service();
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE(testkit::runTask(io, s.checkStatus()));
  // A lower bound only, in real time: a slow machine cannot fail it, while giving up before 4.9
  // seconds does.
  EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(4'900));
}

TEST_F(VpnServiceTest, AStatusQueryWhoseCallerStoppedWaitingLeavesProxyAndFlagsAlone) {
  // A degraded tunnel runs, with our proxy set.
  serve(ScriptedWorker::replyWith({{"running", true}, {"mode", "system-proxy"}}));
  auto s = service();
  useUsersProxy();
  ASSERT_TRUE(testkit::runTask(io, s.checkStatus()));
  ASSERT_EQ(httpProxy(), kOurs);

  struct Case {
    const char* what;
    bool answers;  // "not running" when released, else the worker closes without a word
  };
  for (const Case c : {Case{"a late 'not running' answer", true}, Case{"a late failure", false}}) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    serve([released, answers = c.answers, ended](ScriptedWorker::Connection& connection) {
      connection.readRequest();
      released.wait();
      if (answers) connection.reply({{"running", false}});
      *ended = true;
    });
    // The caller gives up first: its race cancels the query.
    auto race = timeout::within(Clock::system(), std::chrono::milliseconds(200), s.checkStatus(), "status check");
    EXPECT_THROW(testkit::runTask(io, std::move(race)), TimeoutError) << c.what;
    release.set_value();
    while (!*ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    worker.reset();
    // Whatever the late answer sets off must have run before the checks below, or they would pass
    // too early.
    EXPECT_TRUE(testkit::drain(io)) << c.what;
    EXPECT_TRUE(s.isRunning()) << c.what;
    EXPECT_TRUE(s.isDegraded()) << c.what;
    EXPECT_EQ(httpProxy(), kOurs) << c.what;
  }
}

// A core whose configuration waits for the test before it is made.
class GatedCore final : public VpnCore {
 public:
  explicit GatedCore(VpnCore& inner) : _inner(inner) {}
  std::string id() const override { return _inner.id(); }
  std::string version() const override { return _inner.version(); }
  std::vector<std::string> lockableProtocols() const override { return _inner.lockableProtocols(); }
  std::vector<std::string> clientFeatures() const override { return _inner.clientFeatures(); }
  CoreControl& control() override { return _inner.control(); }
  // node and nodes are references held across the wait, so the caller must keep both alive until
  // the gate opens. The inner core is asked only after that, so a start stays without its
  // configuration until the test wakes it.
  Task<Json> generateConfig(const VpnNode& node, const std::vector<VpnNode>& nodes) override {
    const Executor executor = co_await asio::this_coro::executor;
    co_await gate.wait(executor, asio::use_awaitable);
    auto generate = _inner.generateConfig(node, nodes);
    co_return co_await std::move(generate);
  }
  std::string connectionFingerprint(const VpnNode& node, const std::vector<VpnNode>& nodes) const override {
    return _inner.connectionFingerprint(node, nodes);
  }
  MonitorPlan monitorPlan(const VpnNode& node, const std::vector<VpnNode>& nodes) const override {
    return _inner.monitorPlan(node, nodes);
  }
  std::optional<VpnNode> cdnNodeFor(const VpnNode& node, const std::vector<VpnNode>& nodes,
                                    bool locked) const override {
    return _inner.cdnNodeFor(node, nodes, locked);
  }
  TagIdentity parseOutboundTag(std::string_view tag) const override { return _inner.parseOutboundTag(tag); }
  std::string startFailureBucket(std::string_view failure) const override { return _inner.startFailureBucket(failure); }
  std::vector<std::string> altProtocolTags(const VpnNode& node) const override { return _inner.altProtocolTags(node); }
  std::vector<std::string> cdnFallbackTags(const VpnNode& node) const override { return _inner.cdnFallbackTags(node); }
  std::vector<std::string> availableProtocols(const VpnNode& node, const std::vector<VpnNode>& nodes) const override {
    return _inner.availableProtocols(node, nodes);
  }

  OneShotWaiter gate;

 private:
  VpnCore& _inner;
};

// Started without waiting; `done` turns true at its end.
void begin(asio::io_context& io, Task<void> task, bool& done) {
  // An exception from the task skips the last line, so done stays false and a test pumping for it
  // fails. done is held by reference and must outlive the task.
  spawn::start(io.get_executor(), spawn::invoke([task = std::move(task), &done]() mutable -> Task<void> {
                 co_await std::move(task);
                 done = true;
               }));
}

// A stop asked for while a start still makes its configuration reaches the
// worker after that start: the commands go out in the order they were asked.
TEST_F(VpnServiceTest, CommandsReachTheWorkerInTheOrderAsked) {
  testkit::GatedWorkerScript script;
  serve(script.script());
  GatedCore core(*harness.core);
  auto s = service(&core);
  // A named local, not a temporary: the start is still suspended after begin() returns and may go
  // on reading the list.
  const std::vector<VpnNode> nodes = {coretest::realityNode()};
  bool started = false;
  bool stopped = false;
  begin(io, s.startVpn(nodes[0], nodes), started);
  begin(io, s.stopVpn(), stopped);
  testkit::pumpUntilQuiet(io, std::chrono::milliseconds(200));
  EXPECT_TRUE(script.commands().empty()) << "the stop overtook the start";
  core.gate.wake();
  ASSERT_TRUE(testkit::pumpUntil(io, [&] { return started && stopped; }));
  EXPECT_EQ(script.commands(), (std::vector<std::string>{"start", "stop"}));
  EXPECT_FALSE(s.isRunning());
  EXPECT_FALSE(s.isDegraded());
  script.shutdown();
}

// The reply of a start that a stop overtook (the user switched off while it
// was on its way) changes neither the flags nor the desktop proxy: they are
// the stop's.
TEST_F(VpnServiceTest, AStartsReplyAfterALaterStopLeavesTheFlagsAndTheProxyAlone) {
  useUsersProxy();
  testkit::GatedWorkerScript script;
  // The final true holds the reply back until releaseStart("n1").
  script.onStart("n1", {Json{{"ok", true}, {"mode", "system-proxy"}}, true});
  serve(script.script());
  auto s = service();
  const std::vector<VpnNode> nodes = {coretest::realityNode()};
  bool started = false;
  bool stopped = false;
  begin(io, s.startVpn(nodes[0], nodes), started);
  // Waits until the start is at the worker with its reply held; a stop asked for sooner would test
  // the order of sending instead.
  ASSERT_TRUE(testkit::pumpUntil(io, [&] { return script.waiting() == 1; }));
  begin(io, s.stopVpn(), stopped);
  testkit::pumpUntilQuiet(io, std::chrono::milliseconds(200));
  script.releaseStart("n1");
  ASSERT_TRUE(testkit::pumpUntil(io, [&] { return started && stopped; }));
  EXPECT_EQ(script.commands(), (std::vector<std::string>{"start", "stop"}));
  EXPECT_FALSE(s.isRunning());
  EXPECT_FALSE(s.isDegraded());
  EXPECT_EQ(httpProxy(), kUsers);
  // The worker did start in system-proxy mode before it stopped: that is counted.
  EXPECT_EQ(startCounts()["tunFallback"], 1);
  script.shutdown();
}

TEST(VpnServiceOneLine, JoinsLinesAndCutsWholeCharacters) {
  // One repeat is 12 bytes and 8 UTF-16 units, so the loop ends after 84 repeats, at 1,008 bytes.
  // With its newline joined as " | " a repeat grows to 10 units, 840 in all, well over 400, so the
  // text has to be cut.
  std::string text;
  while (text.size() < 1'000) text += "ab\ncd€😀";
  const std::string line = VpnService::oneLine(text);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_NE(line.find("ab | cd"), std::string::npos);
  ASSERT_GE(line.size(), 3u);
  EXPECT_EQ(line.substr(line.size() - 3), "\u2026");
  // The last three bytes are the ellipsis. What is left may be 399 units rather than 400, because
  // a cut that falls inside the two-unit emoji must drop it whole.
  const std::string body = line.substr(0, line.size() - 3);
  EXPECT_TRUE(utf_text::isValidUtf8(body));
  EXPECT_LE(utf_text::utf16Length(body), 400u);
  EXPECT_GE(utf_text::utf16Length(body), 399u);
  EXPECT_EQ(VpnService::oneLine("short\ntext"), "short | text");
}

}  // namespace
}  // namespace vpn_service_itest
}  // namespace talpex
