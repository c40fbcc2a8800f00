// RemoteControlCoordinator on the virtual clock over an in-memory settings
// store, with scripted tunnel hooks: the evaluation as one table, then the
// runs (baseline, retries, jitter, deadlines, overlapping blocks, resets).
#include <gtest/gtest.h>

#include <climits>
#include <deque>

#include "app/features/vpn/control/remote_control_coordinator.h"
#include "app/platform/linux/launch_at_startup.h"
#include "app/platform/linux/linux_data_protection.h"
#include "testing/remote_control_coordinator_peer.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/virtual_clock.h"

namespace talpex {

// Feeds control blocks to a RemoteControlCoordinator and watches what it stores, logs and calls. A
// block goes in through onControl, which settles what needs no action by writing marks to the
// settings and plans the rest as one delayed run. That run calls the refresh hook first, then the
// reconnect hook if the deadline is still due, and reports through recordApplied. The generation
// number ties an answer to the time of its request, and reset makes older ones void. Fixture
// supplies the hooks and records their calls, so each test can compare order, marks and timing.
void PrintTo(const RemoteControlCoordinator::Plan& p, std::ostream* os) { *os << "[" << p.describe() << "]"; }

void PrintTo(const RemoteControl& c, std::ostream* os) {
  auto field = [](const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string("-"); };
  *os << "{serverTime " << field(c.serverTime) << ", jitter " << field(c.jitterSeconds) << ", nodesVersion "
      << field(c.nodesVersion) << ", reconnectBefore " << field(c.reconnectBefore) << "}";
}

}  // namespace talpex

namespace remote_control_coordinator_test {

using namespace talpex;
using namespace std::chrono_literals;
using Plan = RemoteControlCoordinator::Plan;
using State = RemoteControlVpnState;

namespace {

// Draws the largest value allowed and remembers every bound asked for.
struct HighestRandom : RandomSource {
  std::vector<std::uint64_t> bounds;
  // The bound is exclusive, so the result is the longest delay allowed: a jitter of 30 asks for a
  // number below 31 and gets 30. Every expected delay in these tests relies on this.
  std::uint64_t nextInt(std::uint64_t max) override {
    bounds.push_back(max);
    return max - 1;
  }
  double nextDouble() override { return 0; }
};

// One call of recordApplied. The delay runs from planning to report and so includes the time the
// hooks take: a reconnect without jitter reports 5 s of refresh plus 2 s of reconnect, 7 in all.
struct Applied {
  std::string action;
  std::int64_t value;
  bool ok;
  std::int64_t delaySeconds;
  bool operator==(const Applied&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Applied& a) {
  return os << a.action << " " << a.value << " " << (a.ok ? "ok" : "failed") << " after " << a.delaySeconds << "s";
}

constexpr std::int64_t kNow = 1'800'000'000;  // the backend's seconds in most cases

// Member order matters. The clock needs io, the settings need the protection and launch objects,
// and the coordinator gets raw pointers to the clock and settings. Being declared last, its
// reference is released first, while all of these still exist. The hooks and the settings' lambda
// capture the fixture's address, so it must not be copied or moved.
struct Fixture {
  testkit::TempDir tmp{"talpex-control"};
  asio::io_context io;
  testkit::VirtualClock clock{io, WallTime(std::chrono::seconds(kNow))};
  std::shared_ptr<Preferences> prefs = Preferences::inMemory();
  std::shared_ptr<LinuxDataProtection> protection = std::make_shared<LinuxDataProtection>(tmp / "keys" / "user.key");
  LaunchAtStartup launch{tmp / "autostart"};
  SettingsService settings{[this] { return prefs; }, protection, launch};
  std::shared_ptr<HighestRandom> random = std::make_shared<HighestRandom>();
  std::vector<std::string> log;
  std::vector<std::string> events;  // "refresh", "reconnect" in call order
  std::vector<Applied> applied;

  State state = State::connected;
  // An hour before the clock's start, so a deadline at kNow finds a tunnel that was connected
  // before it and is due unless a test says otherwise.
  std::optional<WallTime> runningSince = clock.wallNow() - 1h;
  // Answers are used up front to back, one per refresh. An entry without a value stands for a
  // skipped refresh, which differs from false, a failed one.
  std::deque<std::optional<bool>> refreshAnswers;  // empty: true
  Duration refreshTakes = 5s;
  std::function<void()> duringRefresh;  // runs before the refresh answers
  bool reconnectOk = true;
  std::shared_ptr<RemoteControlCoordinator> coordinator;

  explicit Fixture(Executor executor) { make(std::move(executor)); }
  Fixture() { make(io.get_executor()); }

  void make(Executor executor) {
    testkit::runTask(settings.init());
    RemoteControlCoordinator::Options o;
    o.executor = std::move(executor);
    o.clock = &clock;
    o.random = random;
    o.settings = &settings;
    o.log = [this](std::string_view line) { log.emplace_back(line); };
    coordinator = RemoteControlCoordinator::create(std::move(o));
    RemoteControlCoordinator::Hooks h;
    h.readVpnState = [this] { return state; };
    h.readRunningSince = [this] { return runningSince; };
    // A coroutine lambda keeps its captures in the lambda object, not in the coroutine frame, so
    // the stored hook has to outlive each call it starts.
    h.refreshNodes = [this]() -> Task<std::optional<bool>> {
      events.push_back("refresh");
      // The refresh takes virtual time, so a test can advance by less than this and act while the
      // run is in progress.
      co_await clock.sleepFor(refreshTakes);
      // Called after the wait and before the answer is given, so a change made here is already
      // visible when the run checks the deadline again.
      if (duringRefresh) duringRefresh();
      std::optional<bool> answer = true;
      if (!refreshAnswers.empty()) {
        answer = refreshAnswers.front();
        refreshAnswers.pop_front();
      }
      co_return answer;
    };
    h.reconnectTunnel = [this]() -> Task<bool> {
      events.push_back("reconnect");
      co_await clock.sleepFor(2s);
      co_return reconnectOk;
    };
    h.recordApplied = [this](std::string action, std::int64_t value, bool ok, std::int64_t delay) {
      applied.push_back({std::move(action), value, ok, delay});
    };
    coordinator->setHooks(std::move(h));
  }

  // An answer to a request sent now, delivered on the loop.
  void deliver(const RemoteControl& control) { deliver(control, coordinator->generation()); }
  // Takes the generation separately so that a test can deliver an answer to an older request. The
  // poll handles what is ready without moving time, so a scheduled run is still waiting on its
  // timer when this returns, even with a delay of zero.
  void deliver(const RemoteControl& control, std::uint64_t generation) {
    asio::post(io, [this, control, generation] { coordinator->onControl(control, generation); });
    clock.poll();
  }
  // Writes the marks directly, as if earlier blocks had been settled. An argument without a value
  // leaves its mark unset, which is not the same as zero: an unset nodes mark turns the next
  // version into a baseline.
  void store(std::optional<std::int64_t> nodes, std::optional<std::int64_t> handled) {
    if (nodes) testkit::runTask(settings.setRemoteControlNodesVersion(*nodes));
    if (handled) testkit::runTask(settings.setRemoteControlReconnectHandled(*handled));
  }
  std::optional<std::int64_t> nodesMark() const { return settings.remoteControlNodesVersion(); }
  std::optional<std::int64_t> handledMark() const { return settings.remoteControlReconnectHandled(); }
  // Compares whole lines, so the expected text has to match the log entry exactly, arrow included.
  bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
};

// The server time equals the clock's start, so backend and local time agree until the clock is
// moved. With the default jitter of 0 no random number is drawn.
RemoteControl nodes(std::int64_t version, std::int64_t jitter = 0) {
  return RemoteControl{.serverTime = kNow, .jitterSeconds = jitter, .nodesVersion = version, .reconnectBefore = {}};
}
RemoteControl deadline(std::int64_t before, std::int64_t jitter = 0) {
  return RemoteControl{.serverTime = kNow, .jitterSeconds = jitter, .nodesVersion = {}, .reconnectBefore = before};
}

TEST(RemoteControlParse, NumbersLoseTheirFractionAndAnythingElseIsNone) {
  struct Case {
    const char* json;
    std::optional<RemoteControl> expected;
  };
  // Fractions are cut towards zero, so -2.5 becomes -2 and 6.99 becomes 6. A bad field costs only
  // itself, whereas a value that is not an object gives no RemoteControl at all; an empty object
  // still gives one with no fields set.
  const std::vector<Case> cases = {
      {R"({"serverTime": 1700000000, "jitterSeconds": 30, "nodesVersion": 7, "reconnectBefore": 1699999000})",
       RemoteControl{1700000000, 30, 7, 1699999000}},
      {R"({"serverTime": 1700000000.9, "jitterSeconds": -2.5, "nodesVersion": 6.99})",
       RemoteControl{1700000000, -2, 6, {}}},
      // Too large for 64 bits, or no number at all: none for that field alone.
      {R"({"serverTime": 1e300, "jitterSeconds": "30", "nodesVersion": true, "reconnectBefore": null})",
       RemoteControl{}},
      {R"({"nodesVersion": 18446744073709551615, "reconnectBefore": -9223372036854775808})",
       RemoteControl{{}, {}, {}, INT64_MIN}},
      {R"({})", RemoteControl{}},
      {R"([1, 2])", std::nullopt},
      {R"("control")", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(RemoteControl::tryParse(Json::parse(c.json)), c.expected);
  }
}

// The difference between busy and disconnected decides what happens to a due deadline: a
// disconnected tunnel settles it, a busy one leaves it open for a later block.
TEST(RemoteControlVpnStateTest, ConnectingIsBusyAndAnErrorIsDisconnected) {
  using remote_control_vpn_state::fromVpnStatus;
  EXPECT_EQ(fromVpnStatus(VpnStatus::connected), State::connected);
  EXPECT_EQ(fromVpnStatus(VpnStatus::connecting), State::busy);
  EXPECT_EQ(fromVpnStatus(VpnStatus::disconnected), State::disconnected);
  EXPECT_EQ(fromVpnStatus(VpnStatus::error), State::disconnected);
  EXPECT_EQ(remote_control_vpn_state::toString(State::busy), "RemoteControlVpnState.busy");
}

// A version is due when it is above the stored mark, and the mark stays put until a refresh
// succeeds: with mark 5, version 6 is planned and the mark remains 5. A deadline counts once it is
// at most 300 s ahead of the server time. It is then planned if the tunnel was connected before
// it, and marked as handled if the tunnel is off, started at or after it, or has no known start.
TEST(RemoteControlEvaluate, PlansWhatIsDueAndMarksWhatIsSettled) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> nodesMark, handledMark;
    State state;
    std::optional<Duration> startedAgo;  // running since the arrival minus this
    RemoteControl control;
    Plan plan;
    std::optional<std::int64_t> nodesMarkAfter, handledMarkAfter;
  };
  // The largest 64-bit value, for rows where adding the clock difference or the 300 s to a time
  // would overflow if done carelessly.
  constexpr std::int64_t kMax = INT64_MAX;
  const std::vector<Case> cases = {
      {"first version only sets the baseline", {}, {}, State::connected, 1h, nodes(5), {}, 5, {}},
      {"same version", 5, {}, State::connected, 1h, nodes(5), {}, 5, {}},
      {"older version", 5, {}, State::connected, 1h, nodes(4), {}, 5, {}},
      {"newer version", 5, {}, State::connected, 1h, nodes(6), {6, {}}, 5, {}},
      {"deadline 301 s ahead", {}, {}, State::disconnected, 1h, deadline(kNow + 301), {}, {}, {}},
      {"deadline 300 s ahead, off", {}, {}, State::disconnected, 1h, deadline(kNow + 300), {}, {}, kNow + 300},
      {"deadline, connecting", {}, {}, State::busy, 1h, deadline(kNow), {}, {}, {}},
      {"deadline, connected before it", {}, {}, State::connected, 10s, deadline(kNow), {{}, kNow}, {}, {}},
      {"deadline, connected at it", {}, {}, State::connected, 0s, deadline(kNow), {}, {}, kNow},
      {"deadline, start unknown", {}, {}, State::connected, {}, deadline(kNow), {}, {}, kNow},
      {"deadline already handled", {}, kNow, State::connected, 1h, deadline(kNow), {}, {}, kNow},
      {"a later deadline than the handled one", {}, kNow - 1, State::connected, 1h, deadline(kNow), {{}, kNow}, {},
       kNow - 1},
      {"both due", 5, {}, State::connected, 1h, RemoteControl{kNow, 0, 6, kNow}, {6, kNow}, 5, {}},
      // No server time: the local clock stands in.
      {"local clock, deadline due", {}, {}, State::connected, 1s, RemoteControl{{}, 0, {}, kNow}, {{}, kNow}, {}, {}},
      {"local clock, deadline too far", {}, {}, State::connected, 1s, RemoteControl{{}, 0, {}, kNow + 301}, {}, {},
       {}},
      // The backend's clock is an hour behind: started 5 s before arrival is
      // before the deadline there, though the deadline is an hour ago locally.
      {"backend behind", {}, {}, State::connected, 5s, RemoteControl{kNow - 3600, 0, {}, kNow - 3600},
       {{}, kNow - 3600}, {}, {}},
      {"backend ahead, started after", {}, {}, State::connected, 5s, RemoteControl{kNow + 3600, 0, {}, kNow + 3590},
       {}, {}, kNow + 3590},
      // At the edges of the 64-bit range the sums must not wrap.
      {"largest server time", {}, {}, State::connected, 1s, RemoteControl{kMax, 0, {}, kMax}, {{}, kMax}, {}, {}},
      {"smallest deadline, off", {}, {}, State::disconnected, 1h, RemoteControl{INT64_MIN, 0, {}, INT64_MIN}, {}, {},
       INT64_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.store(c.nodesMark, c.handledMark);
    f.state = c.state;
    const WallTime at = f.clock.wallNow();
    // The start is compared on the backend's clock. With the backend an hour ahead, a start 5 s
    // before arrival is kNow + 3595 there, which is after the deadline at kNow + 3590, so that row
    // settles it without a plan.
    f.runningSince = c.startedAgo ? std::optional<WallTime>(at - *c.startedAgo) : std::nullopt;
    Plan plan;
    // Evaluation runs on the coordinator's own loop. Capturing locals by reference works because
    // the poll below runs the handler before they go out of scope.
    asio::post(f.io, [&] { plan = RemoteControlCoordinatorPeer::evaluate(*f.coordinator, c.control, at); });
    f.clock.poll();
    EXPECT_EQ(plan, c.plan);
    EXPECT_EQ(f.nodesMark(), c.nodesMarkAfter);
    EXPECT_EQ(f.handledMark(), c.handledMarkAfter);
  }
}

TEST(RemoteControlRun, ABaselineThenANewerVersionRefreshesOnceAndReportsIt) {
  Fixture f;
  // No mark is stored yet, so the version is taken as already present: there is nothing to refresh
  // and the jitter is not used.
  f.deliver(nodes(5, 30));
  EXPECT_EQ(f.nodesMark(), 5);
  EXPECT_FALSE(f.coordinator->hasPendingRun());
  f.deliver(nodes(5, 30));
  EXPECT_FALSE(f.coordinator->hasPendingRun());

  f.deliver(nodes(6, 30));
  EXPECT_TRUE(f.logged("control: nodesVersion 6 → run in 30s"));
  // One second short of the drawn delay, to show that the run does not start early.
  f.clock.advance(29s);
  EXPECT_TRUE(f.events.empty());
  f.clock.advance(1s);
  EXPECT_EQ(f.events, std::vector<std::string>{"refresh"});
  f.clock.runUntilIdle();
  EXPECT_EQ(f.nodesMark(), 6);
  EXPECT_TRUE(f.logged("control: nodes 6 → refreshed"));
  // Planned at arrival, reported after the 30-s delay and the 5-s refresh.
  EXPECT_EQ(f.applied, (std::vector<Applied>{{"nodes", 6, true, 35}}));
  EXPECT_FALSE(f.coordinator->isRunning());
}

// A failed refresh leaves the mark at 5, so each new block plans version 6 again with no retry
// timer in between. The log gets a line for both failures, but recordApplied hears of the first
// only, then of the success.
TEST(RemoteControlRun, ARepeatedRefreshFailureIsReportedOnceUntilItSucceeds) {
  Fixture f;
  f.store(5, {});
  f.refreshAnswers = {false, false, true};
  for (int i = 0; i < 3; ++i) {
    f.deliver(nodes(6));
    f.clock.runUntilIdle();
  }
  const std::string failed = "control: nodes 6 → refresh failed, retry on next /subscription";
  EXPECT_EQ(std::count(f.log.begin(), f.log.end(), failed), 2);
  // The success also shows 5 s and not 15: the delay is counted from the block that led to this
  // attempt, not from the first failure.
  EXPECT_EQ(f.applied, (std::vector<Applied>{{"nodes", 6, false, 5}, {"nodes", 6, true, 5}}));
  EXPECT_EQ(f.nodesMark(), 6);
}

TEST(RemoteControlRun, ASkippedRefreshStoresAndReportsNothing) {
  Fixture f;
  f.store(5, {});
  f.refreshAnswers = {std::nullopt};
  // Both parts are due, yet the skipped refresh ends the run before the reconnect. Neither mark
  // moves, so a later block can plan both again.
  f.deliver(RemoteControl{kNow, 0, 6, kNow});
  f.clock.runUntilIdle();
  EXPECT_EQ(f.events, std::vector<std::string>{"refresh"});
  EXPECT_EQ(f.nodesMark(), 5);
  EXPECT_EQ(f.handledMark(), std::nullopt);
  EXPECT_TRUE(f.applied.empty());
}

TEST(RemoteControlRun, TheDelayIsDrawnFromZeroToTheClampedJitter) {
  struct Case {
    std::optional<std::int64_t> jitter;
    std::vector<std::uint64_t> bounds;  // what was asked of the random source
    Duration delay;                     // the largest draw
  };
  // A missing jitter counts as 60, zero or less means no delay and no draw, and anything above 600
  // is cut to 600. The bound asked for is one more than the result, so 1000 gives 601 and a
  // longest delay of 600 s.
  const std::vector<Case> cases = {
      {std::nullopt, {61}, 60s}, {0, {}, 0s}, {-5, {}, 0s}, {1000, {601}, 600s}, {7, {8}, 7s}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jitter ? std::to_string(*c.jitter) : "absent");
    Fixture f;
    f.store(5, {});
    // Taken before delivery, which does not move time, so the timer's deadline can be compared
    // exactly. A delay of zero still goes through a timer, due at this very moment.
    const SteadyTime start = f.clock.steadyNow();
    f.deliver(RemoteControl{kNow, c.jitter, 6, {}});
    EXPECT_EQ(f.random->bounds, c.bounds);
    EXPECT_EQ(f.clock.nextDeadline(), start + c.delay);
  }
}

// A refresh may restart the tunnel itself, so the run checks the deadline a second time before
// reconnecting. The deadline is marked as handled in every row, a failed reconnect included, so
// the same one does not lead to another attempt.
TEST(RemoteControlRun, ADueDeadlineReconnectsAfterTheRefreshOnlyWhenStillDue) {
  struct Case {
    const char* name;
    std::int64_t deadline;
    std::optional<Duration> restartDuringRefresh;  // the refresh restarts the tunnel this long after arrival
    bool reconnectOk;
    std::vector<std::string> events;
    std::vector<Applied> applied;
  };
  const std::vector<Case> cases = {
      {"connected since before", kNow, {}, true, {"refresh", "reconnect"}, {{"reconnect", kNow, true, 7}}},
      {"the reconnect fails", kNow, {}, false, {"refresh", "reconnect"}, {{"reconnect", kNow, false, 7}}},
      // The refresh's own restart lies at or after the deadline on the backend's clock ...
      {"restarted after the deadline", kNow, 5s, true, {"refresh"}, {}},
      // ... or still before a deadline a minute ahead.
      {"restarted before the deadline", kNow + 60, 5s, true, {"refresh", "reconnect"},
       {{"reconnect", kNow + 60, true, 7}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.reconnectOk = c.reconnectOk;
    const WallTime arrival = f.clock.wallNow();
    if (c.restartDuringRefresh) {
      // The restart lies at kNow + 5. That is past a deadline of kNow, so no reconnect follows,
      // but before one of kNow + 60, so there the tunnel is reconnected once more.
      f.duringRefresh = [&f, arrival, d = *c.restartDuringRefresh] { f.runningSince = arrival + d; };
    }
    f.deliver(deadline(c.deadline));
    f.clock.runUntilIdle();
    EXPECT_EQ(f.events, c.events);
    EXPECT_EQ(f.applied, c.applied);
    EXPECT_EQ(f.handledMark(), c.deadline);
    if (c.events.size() == 2) {
      EXPECT_TRUE(f.logged("control: reconnectBefore " + std::to_string(c.deadline) + " → reconnect"));
    }
  }
}

// A deadline that arrives while the tunnel is connecting is neither marked nor planned; the same
// block sent again after the tunnel went off settles it for good.
TEST(RemoteControlRun, AnOffTunnelMarksTheDeadlineAndAConnectingOneLeavesItOpen) {
  Fixture f;
  f.state = State::busy;
  f.deliver(deadline(kNow));
  EXPECT_EQ(f.handledMark(), std::nullopt);
  EXPECT_FALSE(f.coordinator->hasPendingRun());

  f.state = State::disconnected;
  f.deliver(deadline(kNow));
  EXPECT_EQ(f.handledMark(), kNow);

  // Connected since long before, the same deadline never reconnects.
  f.state = State::connected;
  f.deliver(deadline(kNow));
  f.clock.runUntilIdle();
  EXPECT_TRUE(f.events.empty());
  EXPECT_TRUE(f.applied.empty());
}

// The newer block replaces the plan but keeps the timer already running, so a steady flow of
// blocks cannot push the run back.
TEST(RemoteControlRun, ABlockWhileARunIsPendingIsTheOneThatRuns) {
  Fixture f;
  f.store(5, {});
  f.deliver(nodes(6, 30));
  f.clock.advance(10s);
  f.deliver(nodes(7, 30));
  EXPECT_EQ(f.random->bounds.size(), 1u);  // not scheduled again
  f.clock.advance(20s);                    // the first delay, not restarted
  EXPECT_EQ(f.events.size(), 1u);
  f.clock.runUntilIdle();
  EXPECT_EQ(f.nodesMark(), 7);
  // The reported 35 s count from the first block: 30 s until the timer fires and 5 s of refresh.
  // Counted from the second block, which came 10 s later, it would be 25.
  EXPECT_EQ(f.applied, (std::vector<Applied>{{"nodes", 7, true, 35}}));
}

// A run finishes with the plan it started with. A block that comes in meanwhile can still settle
// marks, but work it would plan is dropped and has to come with a later block.
TEST(RemoteControlRun, ABlockDuringARunIsEvaluatedButScheduledByNobody) {
  Fixture f;
  f.store(5, {});
  f.deliver(nodes(6));
  // One second into the five-second refresh, so the run is in progress when the next block
  // arrives.
  f.clock.advance(1s);
  ASSERT_TRUE(f.coordinator->isRunning());
  // The tunnel went off: the block's deadline is marked while the run goes on.
  f.state = State::disconnected;
  f.deliver(RemoteControl{kNow, 0, 7, kNow});
  EXPECT_EQ(f.handledMark(), kNow);
  f.clock.runUntilIdle();
  EXPECT_EQ(f.events, std::vector<std::string>{"refresh"});
  // The run stores version 6, the one it was started for, and not the 7 seen on the way. That
  // keeps 7 above the mark and due again.
  EXPECT_EQ(f.nodesMark(), 6);
  EXPECT_FALSE(f.coordinator->hasPendingRun());
  // The next block plans version 7 again.
  f.deliver(nodes(7));
  f.clock.runUntilIdle();
  EXPECT_EQ(f.nodesMark(), 7);
}

TEST(RemoteControlRun, AnAnswerToARequestFromBeforeAResetIsIgnored) {
  Fixture f;
  f.store(5, {});
  // Read before the reset, as a request sent at that time would have carried it.
  const std::uint64_t before = f.coordinator->generation();
  f.coordinator->reset();
  f.deliver(nodes(6), before);
  EXPECT_TRUE(f.logged("control: answer to a request from before the logout, ignored"));
  EXPECT_FALSE(f.coordinator->hasPendingRun());
  f.clock.runUntilIdle();
  EXPECT_TRUE(f.events.empty());
}

TEST(RemoteControlRun, AResetStopsAPendingRunAndOneInProgress) {
  {
    SCOPED_TRACE("pending");
    Fixture f;
    f.store(5, {});
    f.deliver(nodes(6, 30));
    f.coordinator->reset();
    EXPECT_FALSE(f.coordinator->hasPendingRun());
    // Goes past the 30 s the cancelled timer would have needed, so a timer that survived the reset
    // would show up as a refresh.
    f.clock.runUntilIdle();
    EXPECT_TRUE(f.events.empty());
  }
  {
    SCOPED_TRACE("in progress");
    Fixture f;
    f.store(5, {});
    // Version and deadline are both due, so a run that carried on after the reset would leave a
    // trace in the marks, the events or the reports.
    f.deliver(RemoteControl{kNow, 0, 6, kNow});
    f.clock.advance(1s);
    ASSERT_EQ(f.events, std::vector<std::string>{"refresh"});
    f.coordinator->reset();
    f.clock.runUntilIdle();
    // The run straddled the reset: nothing stored, no reconnect, no report.
    EXPECT_EQ(f.events, std::vector<std::string>{"refresh"});
    EXPECT_EQ(f.nodesMark(), 5);
    EXPECT_EQ(f.handledMark(), std::nullopt);
    EXPECT_TRUE(f.applied.empty());
    EXPECT_FALSE(f.coordinator->isRunning());
  }
}

TEST(RemoteControlRun, ATimerCompletionQueuedBeforeAResetRunsNothing) {
  // The coordinator's loop is not the one the clock drives, so the timer's
  // completion waits there while the reset and the next account's block come in.
  asio::io_context engine;
  Fixture f(engine.get_executor());
  f.store(5, {});
  asio::post(engine, [&] { f.coordinator->onControl(nodes(6, 30), f.coordinator->generation()); });
  engine.poll();
  // An io_context that has run out of work stays stopped, and a later poll would return at once
  // without running handlers; restart makes it usable again.
  engine.restart();
  ASSERT_TRUE(f.coordinator->hasPendingRun());
  f.clock.advance(30s);  // fires: the completion is queued on `engine`
  f.coordinator->reset();
  // Called directly, since nothing is running the engine loop at this point. A posted call would
  // queue behind the stale completion, and the new block would not yet be in place when that
  // completion runs.
  f.coordinator->onControl(nodes(7, 30), f.coordinator->generation());
  engine.poll();
  engine.restart();
  // The stale completion neither ran the new block early nor took its timer.
  EXPECT_TRUE(f.events.empty());
  EXPECT_TRUE(f.coordinator->hasPendingRun());
  // The second timer was started at the moment the first one fired, so it needs its own full 30 s.
  f.clock.advance(30s);
  engine.poll();
  EXPECT_EQ(f.events, std::vector<std::string>{"refresh"});
}

}  // namespace

}  // namespace remote_control_coordinator_test
