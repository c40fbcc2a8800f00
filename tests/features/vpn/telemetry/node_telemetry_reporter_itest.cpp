// NodeTelemetryReporter through a real ApiClient at the fake backend, on the
// virtual clock: the hourly chain, what a report says, single flight, the
// bound before exit and the end of the chain.
#include <gtest/gtest.h>

#include "app/features/vpn/telemetry/node_telemetry_reporter.h"
#include "testing/virtual_time_runner.h"
#include "testing/api_itest_support.h"
#include "testing/xray_core_harness.h"

namespace node_telemetry_reporter_itest {

using namespace talpex;
using namespace std::chrono_literals;
using testkit::FakeBackend;

namespace {

constexpr const char* kReportPath = "/config/node-telemetry";

// Every draw gives `value` (clamped into range), so the report delay is known.
struct FixedRandom : RandomSource {
  explicit FixedRandom(std::uint64_t v) : value(v) {}
  // A stored 1234 comes back as 1234 if max is at least 1235; with max 1000 it becomes 999, so the
  // result stays below max as a real draw would.
  std::uint64_t nextInt(std::uint64_t max) override { return std::min(value, max - 1); }
  double nextDouble() override { return 0; }
  std::uint64_t value;
};

// Member order matters: env comes first because the others are built from its clock, directory and
// executor, and the reporter comes last so that the fixture drops it before the telemetry, core
// and settings it was given as raw pointers.
struct Fixture {
  apitest::Env env;
  coretest::XrayCoreHarness core{env.clock};
  NodeTelemetry telemetry{env.clock};
  std::shared_ptr<ApiClient> client = env.client();
  std::vector<std::string> console;
  // The family differs from the v4 tag that record() uses, so a "v6" in a report's active fields
  // can only come from this queried tag and not from the probe data.
  std::optional<std::string> activeOutbound = "p~node-a@v6";
  Duration tagQueryTakes = 0s;
  int packageQueries = 0;
  std::function<NodeTelemetryReporter::PackageInfo()> package = [] {
    return NodeTelemetryReporter::PackageInfo{"2.3.0", "17"};
  };
  // A store that was never taken: every read fails.
  LaunchAtStartup launch{env.dir / "autostart"};
  SettingsService closedSettings{[] { return Preferences::inMemory(); }, env.protection, launch};
  std::shared_ptr<NodeTelemetryReporter> reporter;

  explicit Fixture(std::uint64_t drawnMs = 1234, bool readableSettings = true) {
    NodeTelemetryReporter::Options o;
    o.executor = env.ex;
    o.clock = &env.clock;
    o.random = std::make_shared<FixedRandom>(drawnMs);
    o.console = [this](const std::string& line) { console.push_back(line); };
    // The lambda holds its own shared_ptr to the client, so a post does not depend on the
    // fixture's member.
    o.postReport = [c = client](Json report) { return c->postNodeTelemetry(std::move(report)); };
    // A coroutine lambda reaches its captures through the closure object, so that object must live
    // until the coroutine ends. The tag is read after the sleep, so it is the value at the end of
    // the query.
    o.activeOutboundTag = [this]() -> Task<std::optional<std::string>> {
      if (tagQueryTakes > 0s) co_await env.clock.sleepFor(tagQueryTakes);
      co_return activeOutbound;
    };
    o.telemetry = &telemetry;
    o.core = core.core.get();
    o.settings = readableSettings ? &core.settings : &closedSettings;
    // Goes through the `package` member at call time, which lets a test replace it after the
    // reporter has been built. The count goes up before the call, so a query that throws is
    // counted as well.
    o.packageInfo = [this] {
      ++packageQueries;
      return package();
    };
    reporter = NodeTelemetryReporter::create(std::move(o));
  }
  ~Fixture() {
    // The chain is ended first, so that running the clock on below only drains what is already
    // under way.
    reporter->dispose();
    // Lets held requests and their limits end before the loop goes away.
    testkit::advanceWithSockets(env.io, env.clock, 20s);
  }

  void record() { telemetry.recordProbe("p~node-a@v4", NodeProbeBucket::success); }
  // Counts requests as they arrive at the backend, including those whose answer is still held
  // back.
  int reports() const { return env.fake->count("POST", kReportPath); }
  // Searches from the newest request backwards. With no report it records a test failure and
  // returns an empty object, so the caller goes on to its own checks.
  Json lastReport() const {
    const auto all = env.fake->requests();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if (it->path == kReportPath) return it->json();
    }
    ADD_FAILURE() << "no report arrived";
    return Json::object();
  }
  void advance(Duration d) { testkit::advanceWithSockets(env.io, env.clock, d); }

  // Starts a task on the loop; the flag turns true when it ends.
  std::shared_ptr<bool> begin(Task<void> task) {
    // The flag is shared because the task may outlive the caller's interest in it. It is set only
    // after a normal end: if the task throws, the flag stays false.
    auto done = std::make_shared<bool>(false);
    spawn::start(env.ex, spawn::invoke([done, task = std::move(task)]() mutable -> Task<void> {
      co_await std::move(task);
      *done = true;
    }));
    return done;
  }
  void finish(Task<void> task) {
    auto done = begin(std::move(task));
    // A failed ASSERT leaves only this helper; the calling test still runs on.
    ASSERT_TRUE(testkit::pumpUntil(env.io, [&] { return *done; })) << "the flush never ended";
  }
};

TEST(NodeTelemetryReporter, ReportsAnHourAndTheDrawnMillisecondsAfterThePreviousOne) {
  Fixture f(1234);
  f.record();
  f.reporter->ensureStarted();
  f.reporter->ensureStarted();  // one chain only
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    // With a draw of 1234 the report is due 3,601,234 ms after the start. This stops one
    // millisecond short and expects no new report; the next step of 1 ms must bring it.
    f.advance(3600s + 1233ms);
    EXPECT_EQ(f.reports(), round - 1);
    f.advance(1ms);
    ASSERT_TRUE(f.env.arrived([&](const auto&) { return f.reports() == round; }));
    // The scheduled report names the core's active line.
    const Json report = f.lastReport();
    EXPECT_EQ(report["activeNodeUuid"], "node-a");
    EXPECT_EQ(report["activeAddressFamily"], "v6");
    // The next delay counts from the end of this report.
    ASSERT_TRUE(testkit::pumpUntil(f.env.io, [&] { return !f.reporter->isFlushing(); }));
    // Gives the next window data, since an empty one would post nothing.
    f.record();
  }
  EXPECT_EQ(f.reports(), 2);
}

TEST(NodeTelemetryReporter, AWindowWithoutDataPostsNothing) {
  Fixture f;
  // Keeps the counters from being entirely untouched, so the test shows that activity alone does
  // not make a window worth sending.
  f.telemetry.recordMonitorSwitch();  // counted, but no outbound or start data
  f.finish(f.reporter->flush("node-a", std::nullopt));
  f.advance(1s);
  EXPECT_EQ(f.reports(), 0);
  // The flush gives up before it asks for the package, not just before the post.
  EXPECT_EQ(f.packageQueries, 0);
  EXPECT_FALSE(f.reporter->isFlushing());
}

TEST(NodeTelemetryReporter, TheReportNamesTheActiveLineFromTheTagItWasGiven) {
  struct Case {
    const char* name;
    std::optional<std::string> activeTag, activeOutboundTag;
    Json expected;  // the active fields, absent ones null
  };
  const std::vector<Case> cases = {
      {"node id alone", "node-a", std::nullopt, {{"uuid", "node-a"}, {"protocol", "reality"}, {"family", nullptr}}},
      {"outbound tag", std::nullopt, "p~hy2-node-b@v6",
       {{"uuid", "node-b"}, {"protocol", "hysteria2"}, {"family", "v6"}}},
      {"the outbound tag wins", "node-a", "p~node-b@v4",
       {{"uuid", "node-b"}, {"protocol", "reality"}, {"family", "v4"}}},
      {"neither", std::nullopt, std::nullopt, {{"uuid", nullptr}, {"protocol", nullptr}, {"family", nullptr}}},
  };
  // Treats a missing key and an explicit null alike, so the table can write null for both.
  auto field = [](const Json& report, const char* key) { return report.contains(key) ? report[key] : Json(nullptr); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so the count of one report and the last report belong to that
    // case alone.
    Fixture f;
    f.record();
    f.finish(f.reporter->flush(c.activeTag, c.activeOutboundTag));
    ASSERT_EQ(f.reports(), 1);
    const Json report = f.lastReport();
    EXPECT_EQ(field(report, "activeNodeUuid"), c.expected["uuid"]);
    EXPECT_EQ(field(report, "activeProtocol"), c.expected["protocol"]);
    EXPECT_EQ(field(report, "activeAddressFamily"), c.expected["family"]);
  }
}

TEST(NodeTelemetryReporter, TheReportCarriesVersionSettingsAndCore) {
  Fixture f;
  f.core.prefer("hysteria2");
  // Three lines of different kinds, an exact name, an address range and a suffix, must give a
  // count of 3; the report is checked for the number of entries, not their text.
  testkit::runTask(f.core.settings.setBypassDomains(".exact.example\n10.0.0.0/8\nsuffix.example"));
  f.record();
  f.finish(f.reporter->flush("node-a", std::nullopt));
  const Json report = f.lastReport();
  EXPECT_EQ(report["appVersion"], "2.3.0+17");
  EXPECT_EQ(report["protocolPreference"], "hysteria2");
  EXPECT_EQ(report["bypassEntryCount"], 3);
  EXPECT_EQ(report["core"], f.core.core->id());
  EXPECT_EQ(report["coreVersion"], f.core.core->version());
  // The options above name no source for this field, and it must then be left out rather than sent
  // empty.
  EXPECT_FALSE(report.contains("securitySoftware"));
}

TEST(NodeTelemetryReporter, ThePackageIsAskedOnceAndAFailureLeavesTheVersionOut) {
  struct Case {
    const char* name;
    std::function<NodeTelemetryReporter::PackageInfo()> package;
    std::optional<std::string> version;
  };
  const std::vector<Case> cases = {
      {"with build number", [] { return NodeTelemetryReporter::PackageInfo{"2.3.0", "17"}; }, "2.3.0+17"},
      {"no build number", [] { return NodeTelemetryReporter::PackageInfo{"2.3.0", ""}; }, "2.3.0"},
      {"unavailable", []() -> NodeTelemetryReporter::PackageInfo { throw Error("no package"); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.package = c.package;
    // Two flushes per case: the second must report the same version while the query count stays at
    // 1. That holds for the throwing case too, so a failed query is remembered and not tried
    // again.
    for (int i = 0; i < 2; ++i) {
      f.record();
      f.finish(f.reporter->flush("node-a", std::nullopt));
      const Json report = f.lastReport();
      EXPECT_EQ(report.contains("appVersion") ? std::optional(report["appVersion"].get<std::string>()) : std::nullopt,
                c.version);
    }
    EXPECT_EQ(f.packageQueries, 1);
  }
}

TEST(NodeTelemetryReporter, UnreadableSettingsLeaveTheirFieldsOut) {
  Fixture f(0, false);
  // A TUN start count is enough to make a report due without any probe, so the missing settings
  // fields are not the result of a missing report.
  f.telemetry.recordTunOk();
  f.finish(f.reporter->flush(std::nullopt, std::nullopt));
  ASSERT_EQ(f.reports(), 1);
  const Json report = f.lastReport();
  EXPECT_FALSE(report.contains("protocolPreference"));
  EXPECT_FALSE(report.contains("bypassEntryCount"));
  EXPECT_EQ(report["winStart"]["tunOk"], 1);
}

TEST(NodeTelemetryReporter, AFlushDuringAnotherReturnsAtOnceAndItsDataWaits) {
  Fixture f;
  auto gate = std::make_shared<FakeBackend::Gate>();
  // The gate delays the answer, which keeps the first flush in progress after its request has
  // arrived.
  f.env.fake->queue("POST", kReportPath, FakeBackend::envelope(200, "ok").after(gate));
  f.record();
  auto first = f.begin(f.reporter->flush("node-a", std::nullopt));
  ASSERT_TRUE(f.env.arrived([&](const auto&) { return f.reports() == 1; }));
  EXPECT_TRUE(f.reporter->isFlushing());

  // Recorded after the first report was built, so it belongs to the next window.
  f.telemetry.recordProbe("p~node-b@v4", NodeProbeBucket::timeout);
  auto second = f.begin(f.reporter->flush("node-b", std::nullopt));
  // Runs what is ready without moving the virtual time: the second flush must end here, while the
  // first still waits for its answer.
  f.env.clock.poll();
  EXPECT_TRUE(*second);
  EXPECT_FALSE(*first);

  gate->open();
  ASSERT_TRUE(testkit::pumpUntil(f.env.io, [&] { return *first; }));
  EXPECT_FALSE(f.reporter->isFlushing());
  // Releasing the first flush must not trigger a post for the refused one; its data waits until
  // someone flushes again.
  EXPECT_EQ(f.reports(), 1);
  // The data of the refused flush goes with the next report.
  f.finish(f.reporter->flush("node-b", std::nullopt));
  ASSERT_EQ(f.reports(), 2);
  EXPECT_EQ(f.lastReport()["outbounds"][0]["nodeUuid"], "node-b");
}

// The limit of two seconds starts after the tag query: 500 ms + 2000 ms = 2500 ms. At 2400 ms the
// flush must still be waiting, and 100 ms later it must have ended although no answer came.
TEST(NodeTelemetryReporter, BeforeExitAHeldPostIsGivenUpAfterTheTagQueryAndTwoSeconds) {
  Fixture f;
  f.env.fake->queue("POST", kReportPath, FakeBackend::envelope(200, "ok").hold());
  f.tagQueryTakes = 500ms;
  f.record();
  auto done = f.begin(f.reporter->flushBeforeExit("node-a"));
  f.advance(2400ms);
  ASSERT_TRUE(f.env.arrived([&](const auto&) { return f.reports() == 1; }));
  EXPECT_FALSE(*done);
  f.advance(100ms);
  EXPECT_TRUE(*done);
  EXPECT_EQ(f.lastReport()["activeAddressFamily"], "v6");  // the queried tag went with it
}

TEST(NodeTelemetryReporter, BeforeExitADeliveredReportIsAwaited) {
  Fixture f;
  f.record();
  f.finish(f.reporter->flushBeforeExit("node-a"));
  EXPECT_EQ(f.reports(), 1);
}

TEST(NodeTelemetryReporter, DisposeDuringAScheduledFlushEndsTheChain) {
  // A draw of 0 makes the scheduled report due after exactly 3600 s.
  Fixture f(0);
  auto gate = std::make_shared<FakeBackend::Gate>();
  f.env.fake->queue("POST", kReportPath, FakeBackend::envelope(200, "ok").after(gate));
  f.record();
  f.reporter->ensureStarted();
  f.advance(3600s);
  ASSERT_TRUE(f.env.arrived([&](const auto&) { return f.reports() == 1; }));
  ASSERT_TRUE(f.reporter->isFlushing());

  f.reporter->dispose();
  gate->open();
  // The flush in progress is still allowed to finish after dispose(); only then can the test tell
  // whether the chain arms another delay.
  ASSERT_TRUE(testkit::pumpUntil(f.env.io, [&] { return !f.reporter->isFlushing(); }));
  f.reporter->ensureStarted();  // nothing starts again either
  f.record();
  // Data is waiting and three hours would cover more than one period, so a chain that was still
  // alive would show up as a second report.
  f.advance(3h);
  EXPECT_EQ(f.reports(), 1);
}

TEST(NodeTelemetryReporter, AFailedPostLosesItsWindowAndIsNotRetried) {
  Fixture f;
  f.env.fake->queue("POST", kReportPath, FakeBackend::error(503, "BUSY", "later"));
  f.record();
  f.finish(f.reporter->flush("node-a", std::nullopt));
  EXPECT_EQ(f.reports(), 1);
  // The counters are emptied when the report is built, and a failed post does not put them back.
  // The second flush therefore finds no data and the count stays at 1.
  EXPECT_FALSE(f.telemetry.hasData());
  f.finish(f.reporter->flush("node-a", std::nullopt));
  EXPECT_EQ(f.reports(), 1);
}

}  // namespace

}  // namespace node_telemetry_reporter_itest
