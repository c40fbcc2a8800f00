// The tunnel state machine over a scripted worker: switching from every
// status, moves between nodes, overtaken attempts, the live check and
// sign-out.
#include <gtest/gtest.h>

#include "testing/failing_preferences.h"
#include "testing/vpn_notifier_peer.h"
#include "tests/features/vpn/providers/notifier_fixture.h"

namespace talpex::notifiertest {
namespace vpn_notifier_itest {
namespace {

using Answer = testkit::GatedWorkerScript::Answer;

// An answer with an error in place of "ok": a start that gets it ends the attempt in
// VpnStatus::error.
const Json kStartFails = {{"error", "x"}};

// Brings the notifier to a named status through its own calls, so that a table test can start from
// any of them. The make... helpers leave the worker's script so that later starts succeed at once,
// except after makeConnecting, which leaves one start held and notes its node in heldStart. A test
// that goes on from there must let that start go, or commands queued behind it never reach the
// worker.
class VpnNotifierTest : public NotifierFixture {
 protected:
  // The ids matter: the script picks its answer to a start by them, and the line tags that the
  // tests expect are built from them ("n1" gives "p~n1@v4").
  VpnNode nodeA = coretest::realityNode("n1");
  VpnNode nodeB = coretest::realityNode("n2");

  void haveTwoNodes() { haveNodes({nodeA, nodeB}); }
  // The statuses the tables start from.
  void makeConnected() {
    // The nodes come first: a toggle without a current node ends at once with "Please select a
    // server first" and sends no start.
    haveTwoNodes();
    connect();
    ASSERT_EQ(state().status(), VpnStatus::connected);
  }
  void makeError() {
    haveTwoNodes();
    // This answer holds for a start of either node, so it is put back to the default below;
    // otherwise the next attempt of the test would fail too.
    script.onAnyStart({kStartFails, false});
    connect();
    ASSERT_EQ(state().status(), VpnStatus::error);
    script.onAnyStart({});
  }
  void makeConnecting() {
    haveTwoNodes();
    // The second member holds the answer back: the worker has the command but says nothing until
    // releaseStart("n1"). The start is counted when it arrives, not when it is answered.
    script.onStart("n1", {Json{{"ok", true}}, true});
    // Begun and not awaited, since the toggle cannot end while its start is held. One waiting
    // answer then shows that the command has reached the worker.
    begin(notifier->toggleConnection());
    ASSERT_TRUE(waitFor([&] { return script.waiting() == 1; }));
    ASSERT_EQ(state().status(), VpnStatus::connecting);
    heldStart = "n1";
  }
  // Runs `task` to its end; a start still held (from makeConnecting) is let
  // through once the task has done what it does before it waits for the
  // worker, since its commands go out only after that start has its answer.
  void awaitLettingHeldStartsEnd(Task<void> task) {
    // Shared with the coroutine, which may still end after a failed wait below has left this
    // function.
    auto done = std::make_shared<bool>(false);
    begin(spawn::invoke([task = std::move(task), done]() mutable -> Task<void> {
      co_await std::move(task);
      *done = true;
    }));
    // Lets the task run up to the point where it waits for the worker, so that it really overtakes
    // the held start and does not find it already answered.
    settle();
    if (heldStart) {
      // The script is changed before the release: a later start of the same node must not be held
      // again. The exchange then empties heldStart, so a second call of this helper releases
      // nothing.
      script.onStart(*heldStart, {});
      script.releaseStart(*std::exchange(heldStart, std::nullopt));
    }
    ASSERT_TRUE(waitFor([&] { return *done; }));
  }
  std::optional<std::string> heldStart;
  // The worker's tunnel is taken over without a start. As no list was loaded, the state is
  // connected but has no current node, so there is no monitor and no live check either.
  void makeAdoptedWithoutNode() {
    notifier->syncConnectedState();
    settle();
    ASSERT_EQ(state().status(), VpnStatus::connected);
  }
  // Turns a table's name into the step that sets it up. A name not listed here falls through to
  // the adopted tunnel, so a misspelt one would quietly test that case.
  std::function<void()> from(const std::string& name) {
    if (name == "disconnected") return [this] { haveTwoNodes(); };
    if (name == "disconnected, no node") return [] {};
    if (name == "error") return [this] { makeError(); };
    if (name == "connecting") return [this] { makeConnecting(); };
    if (name == "connected") return [this] { makeConnected(); };
    return [this] { makeAdoptedWithoutNode(); };
  }
};

// One row of the toggle table. The counts are what the toggle adds to those taken after the
// set-up; `flushes` are the telemetry flushes it causes, with node id and outbound tag.
struct ToggleCase {
  const char* from;
  VpnStatus after;
  std::optional<std::string> error;
  int moreStarts;
  int moreStops;
  bool monitorRuns;
  std::vector<Flush> flushes;
};

class ToggleTable : public VpnNotifierTest, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(ToggleTable, SwitchesFromEachStatus) {
  const auto& c = GetParam();
  from(c.from)();
  // Counted after the set-up, whose own start must not show in the differences. From "connecting"
  // the held start is already in this number, which is why that row expects 0 more starts.
  const int starts = script.count("start");
  const int stops = script.count("stop");
  const std::size_t monitorsBefore = monitors.size();
  flushes.clear();
  awaitLettingHeldStartsEnd(notifier->toggleConnection());
  // An overtaken start sends its own stop after the toggle has ended, which
  // a loaded machine may not have done within a quiet spell: wait for it.
  waitFor([&] { return script.count("stop") - stops >= c.moreStops; });
  // The wait above ends as soon as enough stops were sent; this quiet spell gives a surplus one
  // time to show, since the count below must match exactly.
  settle();
  EXPECT_EQ(state().status(), c.after);
  EXPECT_EQ(state().error(), c.error);
  EXPECT_EQ(script.count("start") - starts, c.moreStarts);
  EXPECT_EQ(script.count("stop") - stops, c.moreStops);
  // The monitor and the live check go together: both run after a connect with a node, and neither
  // is left after a switch-off or a refused toggle.
  EXPECT_EQ(VpnNotifierPeer::hasMonitor(*notifier), c.monitorRuns);
  EXPECT_EQ(VpnNotifierPeer::liveCheckRunning(*notifier), c.monitorRuns);
  if (c.monitorRuns) {
    // Exactly one new monitor, started once, for the line of the first node, which is the current
    // one after loading.
    ASSERT_EQ(monitors.size(), monitorsBefore + 1);
    EXPECT_EQ(lastMonitor()->starts, 1);
    EXPECT_EQ(lastMonitor()->setup.mainTags, std::vector<std::string>{"p~n1@v4"});
  }
  // A monitor from the set-up may be stopped once at most. Where the toggle switched the tunnel
  // off, the latest one must have been stopped, as the next check asks.
  for (std::size_t i = 0; i < monitorsBefore; ++i) EXPECT_LE(monitors[i]->stops, 1);
  if (monitorsBefore > 0 && !c.monitorRuns) {
    EXPECT_EQ(monitors.back()->stops, 1);
  }
  EXPECT_EQ(flushes, c.flushes);
}

// Reading a row: "connected" sends no start and one stop, ends without a monitor, and flushes
// {"n1", "p~n1@v4"}, the tag having been asked from the core before the stop. The adopted tunnel
// does the same with no node id to give.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ToggleTable,
    ::testing::Values(
        ToggleCase{"disconnected", VpnStatus::connected, std::nullopt, 1, 0, true, {}},
        ToggleCase{"disconnected, no node", VpnStatus::disconnected, "Please select a server first", 0, 0, false, {}},
        ToggleCase{"error", VpnStatus::connected, std::nullopt, 1, 0, true, {}},
        // From connecting no active tag is asked for; the stop waits for the held start,
        // which then ends overtaken and stops the tunnel it made once more.
        ToggleCase{"connecting", VpnStatus::disconnected, std::nullopt, 0, 2, false, {{"n1", std::nullopt}}},
        ToggleCase{"connected", VpnStatus::disconnected, std::nullopt, 0, 1, false, {{"n1", "p~n1@v4"}}},
        ToggleCase{
            "adopted, no node", VpnStatus::disconnected, std::nullopt, 0, 1, false, {{std::nullopt, "p~n1@v4"}}}),
    [](const auto& info) {
      // GoogleTest takes only letters, digits and underscores in these names, and they must
      // differ: "disconnected, no node" becomes "disconnectednonode".
      std::string name = info.param.from;
      std::erase_if(name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
      return name;
    });

TEST_F(VpnNotifierTest, ToggleFromConnectingAsksNoTagAndAConnectedOneDoes) {
  makeConnecting();
  awaitLettingHeldStartsEnd(notifier->toggleConnection());
  EXPECT_EQ(tagQueries, 0);
  // Lets the overtaken start send its own stop first, so that it cannot mix with the new connect.
  // That connect is not held, as the helper put the script for n1 back.
  settle();
  connect();
  await(notifier->toggleConnection());
  EXPECT_EQ(tagQueries, 1);
}

// A reconnect to another node from four statuses: whatever came before, it must end in the same
// place and with the same commands.
class ReconnectFrom : public VpnNotifierTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ReconnectFrom, EndsConnectedOnTheNewNode) {
  from(GetParam())();
  const int stops = script.count("stop");
  const int starts = script.count("start");
  awaitLettingHeldStartsEnd(notifier->reconnect(nodeB));
  settle();
  EXPECT_EQ(state().status(), VpnStatus::connected);
  EXPECT_EQ(state().currentNode()->id, "n2");
  EXPECT_EQ(state().error(), std::nullopt);
  // One stop and one start from each status, even from disconnected. From connecting the overtaken
  // start adds no stop of its own, unlike after a switch-off: the newer switch already has the
  // worker, and a late stop would end its tunnel.
  EXPECT_EQ(script.count("stop") - stops, 1);
  EXPECT_EQ(script.count("start") - starts, 1);
  ASSERT_TRUE(lastMonitor());
  EXPECT_EQ(lastMonitor()->setup.mainTags, std::vector<std::string>{"p~n2@v4"});
  EXPECT_EQ(lastMonitor()->stops, 0);
  // All monitors but the newest were stopped, each once. Writing i + 1 < size keeps the unsigned
  // arithmetic from wrapping.
  for (std::size_t i = 0; i + 1 < monitors.size(); ++i) EXPECT_EQ(monitors[i]->stops, 1);
  EXPECT_TRUE(VpnNotifierPeer::liveCheckRunning(*notifier));
  // The last node is stored on its own time, so this waits for it.
  EXPECT_TRUE(waitFor([&] { return harness.settings.lastNodeId() == "n2"; }));
  // The fingerprint must be that of the new node with the present list, as it describes the
  // configuration now running.
  EXPECT_EQ(harness.settings.runningConfigFingerprint(), harness.core->connectionFingerprint(nodeB, state().nodes()));
}

INSTANTIATE_TEST_SUITE_P(Statuses, ReconnectFrom,
                         ::testing::Values("disconnected", "error", "connecting", "connected"));

// Both roads into a failed start, each with two error texts. The whole message is checked: a
// connect refused with "plain refusal" gives "Connection failed: Exception: Service error: plain
// refusal". From the second round on, the attempt starts from the error status that the one before
// left.
TEST_F(VpnNotifierTest, ConnectAndSwitchFailuresCarryTheFailureText) {
  struct Case {
    const char* name;
    std::function<Task<void>()> run;
    std::string prefix;
  };
  haveTwoNodes();
  const std::vector<Case> cases = {
      {"connect", [&] { return notifier->toggleConnection(); }, "Connection failed: "},
      {"switch", [&] { return notifier->reconnect(nodeB); }, "Failed to switch server: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string error : {"plain refusal", "TUN failed: no adapter"}) {
      script.onAnyStart({Json{{"error", error}}, false});
      flushes.clear();
      const int stops = script.count("stop");
      await(c.run());
      settle();
      EXPECT_EQ(state().status(), VpnStatus::error);
      EXPECT_EQ(state().error(), c.prefix + "Exception: Service error: " + error);
      // A lower bound, as a switch also sends a stop before its start; what matters is that a
      // failed attempt does not leave the worker without one.
      EXPECT_GE(script.count("stop") - stops, 1);
      EXPECT_FALSE(VpnNotifierPeer::hasMonitor(*notifier));
      // Only a TUN failure is reported at once, with the node it was for.
      const bool tun = error.find("TUN") != std::string::npos;
      EXPECT_EQ(flushes.size(), tun ? 1u : 0u);
    }
  }
}

// An overtaken start: the user switched off while connecting.
TEST_F(VpnNotifierTest, AStartOvertakenByADisconnectStopsTheTunnelItMade) {
  // The user's own proxy is set before the start, so that the end of the test can tell whether the
  // overtaken attempt left the desktop on the client's proxy or on the user's.
  useUsersProxy();
  haveTwoNodes();
  script.onStart("n1", {Json{{"ok", true}, {"mode", "system-proxy"}}, true});
  begin(notifier->toggleConnection());
  ASSERT_TRUE(waitFor([&] { return script.waiting() == 1; }));
  // A toggle while connecting means switching off. It is only begun: its stop cannot go out before
  // the held start has its answer, yet the state shows disconnected at once.
  begin(notifier->toggleConnection());
  settle();
  EXPECT_EQ(state().status(), VpnStatus::disconnected);
  // The stop waits for the start's answer: the worker gets them in the order asked.
  EXPECT_EQ(script.count("stop"), 0);
  script.releaseStart("n1");
  // Two stops: the one the user's toggle had queued, and the one the start sends when it finds
  // itself overtaken.
  ASSERT_TRUE(waitFor([&] { return script.count("stop") == 2; }));
  settle();
  EXPECT_EQ(state().status(), VpnStatus::disconnected);
  EXPECT_FALSE(VpnNotifierPeer::hasMonitor(*notifier));
  EXPECT_FALSE(VpnNotifierPeer::liveCheckRunning(*notifier));
  // The start was answered with success, but no monitor may ever have been made for it: the
  // overtaken attempt has to notice before it sets up anything.
  EXPECT_TRUE(monitors.empty());
  EXPECT_EQ(httpProxy(), kUsersProxy);
  EXPECT_EQ(script.count("stop"), 2);
}

// The parameter tells whether the older start succeeds or is refused when its answer comes at
// last; neither may touch what the newer switch does.
class OlderSwitch : public VpnNotifierTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OlderSwitch, EndingLastLeavesTheNewerOneIntact) {
  const bool olderSucceeds = GetParam();
  makeConnected();
  script.onStart("n1", {olderSucceeds ? Json{{"ok", true}, {"mode", "system-proxy"}} : kStartFails, true});
  const auto before = script.commands().size();
  // Sends a stop and a start, and the start is held: the two commands counted further down. The
  // newer switch is then begun while this one still waits.
  begin(notifier->reconnect(nodeA));
  ASSERT_TRUE(waitFor([&] { return script.waiting() == 1; }));
  begin(notifier->reconnect(nodeB));
  settle();
  // The newer switch's stop waits for the older start's answer.
  EXPECT_EQ(script.commands().size(), before + 2);
  script.releaseStart("n1");
  // Both conditions are needed: the older start must be answered, and the state must have come out
  // of connecting through the newer switch.
  ASSERT_TRUE(waitFor([&] { return script.waiting() == 0 && state().status() == VpnStatus::connected; }));
  settle();
  ASSERT_EQ(state().status(), VpnStatus::connected);
  // After the older start's answer only the newer switch's stop and start went out.
  const std::vector<std::string> all = script.commands();
  // Cuts off the commands of the set-up, leaving stop and start of the older switch, then stop and
  // start of the newer one.
  const std::vector<std::string> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  EXPECT_EQ(sent, (std::vector<std::string>{"stop", "start", "stop", "start"})) << "the older switch sent more";
  const auto commands = script.commands().size();
  const auto bMonitor = lastMonitor();
  ASSERT_TRUE(bMonitor);
  EXPECT_EQ(bMonitor->setup.mainTags, std::vector<std::string>{"p~n2@v4"});
  // A second quiet spell for anything the older switch might still do: send a command, write an
  // error, or replace or stop the newer monitor.
  settle();
  EXPECT_EQ(state().status(), VpnStatus::connected);
  EXPECT_EQ(state().currentNode()->id, "n2");
  EXPECT_EQ(state().error(), std::nullopt);
  EXPECT_EQ(script.commands().size(), commands) << "the older switch sent more";
  EXPECT_EQ(lastMonitor(), bMonitor);
  EXPECT_EQ(bMonitor->stops, 0);
  EXPECT_TRUE(VpnNotifierPeer::liveCheckRunning(*notifier));
}

// Bool() runs the test with false (the older start is refused) and with true (it succeeds).
INSTANTIATE_TEST_SUITE_P(Outcomes, OlderSwitch, ::testing::Bool());

TEST_F(VpnNotifierTest, ASignOutDuringAStartDropsItsResult) {
  haveTwoNodes();
  script.onStart("n1", {Json{{"ok", true}}, true});
  begin(notifier->toggleConnection());
  ASSERT_TRUE(waitFor([&] { return script.waiting() == 1; }));
  // Ends although the start is still held: signing out does not wait for the worker.
  await(notifier->clearAccountState());
  EXPECT_EQ(state(), VpnState::initial());
  // Counted after the sign-out, so the one stop expected next is the overtaken start's own, sent
  // once its answer has come and its result is no longer wanted.
  const int stops = script.count("stop");
  script.releaseStart("n1");
  ASSERT_TRUE(waitFor([&] { return script.count("stop") == stops + 1; }));
  settle();
  EXPECT_EQ(state(), VpnState::initial());
  EXPECT_TRUE(monitors.empty());
  EXPECT_FALSE(VpnNotifierPeer::liveCheckRunning(*notifier));
}

TEST_F(VpnNotifierTest, AMonitorThatCannotBeMadeFailsTheConnectAndStopsTheLiveCheck) {
  haveTwoNodes();
  // Makes the factory throw after the worker has already started the tunnel. The connect must then
  // count as failed and take the tunnel down again, hence the one stop.
  monitorFailure = "no monitor";
  connect();
  EXPECT_EQ(state().status(), VpnStatus::error);
  EXPECT_EQ(state().error(), "Connection failed: Exception: no monitor");
  EXPECT_FALSE(VpnNotifierPeer::liveCheckRunning(*notifier));
  EXPECT_EQ(script.count("stop"), 1);
  const int statuses = script.count("status");
  // Three periods of the 20 s live check: a check left running after the failure would show as new
  // status queries.
  advance(std::chrono::seconds(60));
  EXPECT_EQ(script.count("status"), statuses);
}

TEST_F(VpnNotifierTest, ReplacedMonitorsCallbacksAreIgnored) {
  makeConnected();
  const auto first = lastMonitor();
  // A switch to the same node still makes a new monitor. The test keeps the first one, so it can
  // call back as a late event would.
  await(notifier->reconnect(nodeA));
  settle();
  const auto second = lastMonitor();
  ASSERT_NE(first, second);
  first->setup.onTempAutoChanged(true);
  first->setup.onCdnChanged(true);
  EXPECT_FALSE(state().tempAuto());
  EXPECT_FALSE(state().viaCdn());
  second->setup.onTempAutoChanged(true);
  second->setup.onCdnChanged(true);
  EXPECT_TRUE(state().tempAuto());
  EXPECT_TRUE(state().viaCdn());
  second->setup.onAlert("line p~n1@v4 slow");
  EXPECT_TRUE(debugHas("HealthMonitor alert: line p~n1@v4 slow"));
  // Stopping clears both flags and silences the stopped monitor.
  await(notifier->toggleConnection());
  EXPECT_FALSE(state().tempAuto());
  EXPECT_FALSE(state().viaCdn());
  // The monitor is stopped but its callback still exists; a late call must not bring back a flag
  // on a tunnel that is off.
  second->setup.onTempAutoChanged(true);
  EXPECT_FALSE(state().tempAuto());
}

TEST_F(VpnNotifierTest, EveryChangeIsSeenOnceInOrder) {
  haveTwoNodes();
  std::vector<VpnStatus> seen;
  // The handle is kept to the end of the test, as letting it go ends the listening.
  auto handle = notifier->listen([&](const VpnState& before, const VpnState& after) {
    EXPECT_NE(before, after);
    // Listeners also hear of changes that leave the status alone, such as the flags or the node,
    // so only moves between statuses are collected.
    if (before.status() != after.status()) seen.push_back(after.status());
  });
  connect();
  notifier->selectNode(nodeA);  // no difference: no call
  await(notifier->toggleConnection());
  EXPECT_EQ(seen, (std::vector<VpnStatus>{VpnStatus::connecting, VpnStatus::connected, VpnStatus::disconnected}));
}

TEST_F(VpnNotifierTest, AdoptionWithAndWithoutACurrentNode) {
  makeAdoptedWithoutNode();
  EXPECT_FALSE(VpnNotifierPeer::hasMonitor(*notifier));
  EXPECT_FALSE(VpnNotifierPeer::liveCheckRunning(*notifier));
  EXPECT_FALSE(state().degraded());
  haveTwoNodes();
  // The tunnel is already connected here. Now that a node is current, the second call adds the
  // monitor and the live check that the first could not set up.
  notifier->syncConnectedState();
  EXPECT_TRUE(VpnNotifierPeer::hasMonitor(*notifier));
  EXPECT_TRUE(VpnNotifierPeer::liveCheckRunning(*notifier));
}

// ---- live check ----------------------------------------------------------

TEST_F(VpnNotifierTest, ACoreThatDiesEndsTheConnectionAtTheSecondMiss) {
  // The live check asks the worker every 20 s, and two misses in a row end the connection: at 20 s
  // the count is 1 and the state still connected, at 40 s it is an error.
  makeConnected();
  flushes.clear();
  const int stops = script.count("stop");
  script.onStatus({Json{{"running", false}}, false});
  advance(std::chrono::seconds(20));
  ASSERT_TRUE(waitFor([&] { return VpnNotifierPeer::liveCheckMisses(*notifier) == 1; }));
  EXPECT_EQ(state().status(), VpnStatus::connected);
  EXPECT_TRUE(debugHas("VpnNotifier: live-check miss (1/2)"));
  advance(std::chrono::seconds(20));
  ASSERT_TRUE(waitFor([&] { return script.count("stop") == stops + 1; }));
  settle();
  EXPECT_EQ(state().status(), VpnStatus::error);
  EXPECT_EQ(state().error(), "Connection lost: VPN core stopped unexpectedly");
  EXPECT_FALSE(state().degraded());
  EXPECT_FALSE(VpnNotifierPeer::hasMonitor(*notifier));
  EXPECT_FALSE(VpnNotifierPeer::liveCheckRunning(*notifier));
  EXPECT_EQ(lastMonitor()->stops, 1);
  EXPECT_EQ(script.count("stop"), stops + 1);
  // One flush for the node that was in use, without an outbound tag.
  EXPECT_EQ(flushes, (std::vector<Flush>{{"n1", std::nullopt}}));
  EXPECT_NE(log().find("live-check: proxy core died mid-session → error state"), std::string::npos);
  const auto payload = telemetry.snapshotPayloadAndReset({});
  ASSERT_TRUE(payload);
  // Three more periods: the loss is dealt with once, and nothing goes on to send further stops.
  advance(std::chrono::seconds(60));
  EXPECT_EQ(script.count("stop"), stops + 1);
}

TEST_F(VpnNotifierTest, AMissThenARunningAnswerResetsTheCount) {
  makeConnected();
  script.onStatus({Json{{"running", false}}, false});
  advance(std::chrono::seconds(20));
  EXPECT_EQ(VpnNotifierPeer::liveCheckMisses(*notifier), 1);
  script.onStatus({Json{{"running", true}}, false});
  // The counts run 1, 0, 1 over three ticks. Without the reset the third tick would be the second
  // miss and end the connection.
  advance(std::chrono::seconds(20));
  EXPECT_EQ(VpnNotifierPeer::liveCheckMisses(*notifier), 0);
  // Running with the adapter: no longer degraded.
  EXPECT_FALSE(state().degraded());
  script.onStatus({Json{{"running", false}}, false});
  advance(std::chrono::seconds(20));
  EXPECT_EQ(state().status(), VpnStatus::connected);
  EXPECT_EQ(VpnNotifierPeer::liveCheckMisses(*notifier), 1);
}

TEST_F(VpnNotifierTest, AStatusAnswerCountsOnlyForTheConnectionThatAsked) {
  makeConnected();
  // The answer "not running" is held, so the check stays out while the next tick comes and while
  // the switch begins.
  script.onStatus({Json{{"running", false}}, true});
  advance(std::chrono::seconds(20));
  ASSERT_TRUE(waitFor([&] { return script.waiting() == 1; }));
  // A tick while that check is out sends no second query.
  script.onStatus({Json{{"running", false}}, false});
  advance(std::chrono::seconds(20));
  EXPECT_EQ(script.count("status"), 1);
  // The switch's stop waits for the status answer, which then comes too late to count.
  begin(notifier->reconnect(nodeA));
  settle();
  script.releaseStatus();
  ASSERT_TRUE(waitFor([&] { return script.waiting() == 0 && state().status() == VpnStatus::connected; }));
  settle();
  // The late "not running" belonged to the tunnel before the switch. Counted against the new one,
  // it would leave a miss there and bring a healthy tunnel one step from being ended.
  EXPECT_EQ(VpnNotifierPeer::liveCheckMisses(*notifier), 0);
  EXPECT_EQ(state().status(), VpnStatus::connected);
}

TEST_F(VpnNotifierTest, AFailedCoreCallChecksAtOnceAndTwoSecondsLaterSoADeadCoreIsFoundInSeconds) {
  makeConnected();
  // Queries are counted from here. The whole test takes 7.1 s of virtual time, less than the 20 s
  // period, so those it sees come from the failed calls and not from the regular tick.
  const int checks = script.count("status");
  script.onStatus({Json{{"running", false}}, false});
  advance(std::chrono::seconds(5));
  EXPECT_EQ(script.count("status"), checks) << "nothing before the sign";
  // What a failed poll of the core's counters does.
  harness.core->control().noteFailedCall();
  ASSERT_TRUE(waitFor([&] { return VpnNotifierPeer::liveCheckMisses(*notifier) == 1; }));
  EXPECT_EQ(script.count("status"), checks + 1);
  EXPECT_EQ(state().status(), VpnStatus::connected) << "one miss is tolerated";
  // More failures while the second look is on its way start nothing more.
  harness.core->control().noteFailedCall();
  settle();
  EXPECT_EQ(script.count("status"), checks + 1);
  // The second look is due 2 s after the first: 1.9 s is still before it, and the next 0.2 s goes
  // past it.
  advance(std::chrono::milliseconds(1900));
  EXPECT_EQ(state().status(), VpnStatus::connected);
  advance(std::chrono::milliseconds(200));
  ASSERT_TRUE(waitFor([&] { return state().status() == VpnStatus::error; }));
  EXPECT_EQ(state().error(), "Connection lost: VPN core stopped unexpectedly");
  EXPECT_EQ(script.count("status"), checks + 2);
  EXPECT_FALSE(VpnNotifierPeer::liveCheckRunning(*notifier));
}

TEST_F(VpnNotifierTest, AFailedCoreCallWhileTheWorkerRunsTheTunnelChangesNothing) {
  makeConnected();
  const int checks = script.count("status");
  harness.core->control().noteFailedCall();
  ASSERT_TRUE(waitFor([&] { return script.count("status") == checks + 1; }));
  settle();
  // The core answers its next call.
  harness.core->control().noteAnsweredCall();
  // Past the 2 s at which a second look would have come. Time moves only while no check is out, so
  // a slow answer is not taken for a miss.
  advanceCheckByCheck(std::chrono::seconds(5));
  EXPECT_EQ(script.count("status"), checks + 1) << "a healthy answer needs no second look";
  EXPECT_EQ(state().status(), VpnStatus::connected);
  EXPECT_EQ(VpnNotifierPeer::liveCheckMisses(*notifier), 0);
  // The regular tick goes on, and a later failure looks again.
  advanceCheckByCheck(std::chrono::seconds(15));
  // 5 s and 15 s make 20 s since the connect: this one is the regular tick's query.
  EXPECT_EQ(script.count("status"), checks + 2);
  harness.core->control().noteFailedCall();
  ASSERT_TRUE(waitFor([&] { return script.count("status") == checks + 3; }));
  settle();
  EXPECT_EQ(state().status(), VpnStatus::connected);

  // Off, a failed call asks nothing.
  await(notifier->toggleConnection());
  settle();
  // Taken once the switch-off has settled, since the failure signal may start a check only while
  // there is a tunnel to watch.
  const int off = script.count("status");
  harness.core->control().noteFailedCall();
  settle();
  EXPECT_EQ(script.count("status"), off);
}

TEST_F(VpnNotifierTest, ACoreThatDiesJustAfterALookHeardItRunIsFoundWithinFiveSeconds) {
  makeConnected();
  flushes.clear();
  const int checks = script.count("status");
  const int stops = script.count("stop");
  // The first failed call of a run: the core is dying, but the worker has
  // not reaped it yet and still says "running".
  harness.core->control().noteFailedCall();
  // Waits until the first answer has been taken in, not merely asked for; otherwise the script
  // change below could still reach that first look.
  ASSERT_TRUE(waitFor([&] {
    return script.count("status") == checks + 1 && !VpnNotifierPeer::liveCheckInFlight(*notifier);
  }));
  EXPECT_EQ(VpnNotifierPeer::liveCheckMisses(*notifier), 0);
  script.onStatus({Json{{"running", false}}, false});
  // The calls go on failing; the traffic poll's retries are no new sign.
  harness.core->control().noteFailureGoesOn();
  // The looks follow 2 s apart: "running" at 0 s, the first miss at 2 s, the second at 4 s. That
  // makes three queries and an error within the 5 s, without a regular tick.
  advanceCheckByCheck(std::chrono::seconds(5));
  EXPECT_EQ(state().status(), VpnStatus::error);
  EXPECT_EQ(state().error(), "Connection lost: VPN core stopped unexpectedly");
  EXPECT_EQ(script.count("status"), checks + 3) << "running, then two misses 2 s apart";
  EXPECT_EQ(script.count("stop"), stops + 1);
  EXPECT_EQ(flushes, (std::vector<Flush>{{"n1", std::nullopt}}));
  EXPECT_FALSE(VpnNotifierPeer::liveCheckRunning(*notifier));
  advanceCheckByCheck(std::chrono::seconds(30));
  EXPECT_EQ(script.count("status"), checks + 3) << "nothing watches a tunnel in error";
}

TEST_F(VpnNotifierTest, ACoreHeardRunningIsLookedAtAgainOnlyWhileItsCallsFailAndAFewTimesARun) {
  makeConnected();
  CoreControl& control = harness.core->control();
  const int checks = script.count("status");
  // Taken from the notifier, so that the counts follow its limit. The 9 s below have room for
  // looks at 2, 4, 6 and 8 s, thus for a limit of four at most.
  constexpr int rechecks = VpnNotifier::kEarlyRechecks;
  // Calls that fail throughout while the worker runs the core (its control
  // port stuck, say): the first look and a few more 2 s apart.
  control.noteFailedCall();
  advanceCheckByCheck(std::chrono::seconds(9));
  EXPECT_EQ(script.count("status"), checks + 1 + rechecks);
  // Another failure of the same run looks once, then only the 20-s tick does.
  control.noteFailedCall();
  advanceCheckByCheck(std::chrono::seconds(10));
  // Now at 19 s: the second failure brought one look and no new series, as the run's looks were
  // used up. The next 2 s pass the tick at 20 s, which adds the third.
  EXPECT_EQ(script.count("status"), checks + 2 + rechecks);
  advanceCheckByCheck(std::chrono::seconds(2));
  EXPECT_EQ(script.count("status"), checks + 3 + rechecks) << "the tick's";
  EXPECT_EQ(state().status(), VpnStatus::connected);

  // The calls recover and fail again: a new run, looked at again 2 s on;
  // once they recover, the look due next is not taken.
  control.noteAnsweredCall();
  control.noteFailedCall();
  advanceCheckByCheck(std::chrono::seconds(2));
  // Two more by 23 s: one at once for the new run's first failure and one 2 s later. The answered
  // call in between is what made it a new run with looks of its own.
  EXPECT_EQ(script.count("status"), checks + 5 + rechecks);
  advanceCheckByCheck(std::chrono::seconds(1));
  control.noteAnsweredCall();
  // From 24 s to 34 s: the look due at 25 s is dropped because the calls recovered, and the next
  // regular tick would be at 40 s, so the count must stand still.
  advanceCheckByCheck(std::chrono::seconds(10));
  EXPECT_EQ(script.count("status"), checks + 5 + rechecks);
  EXPECT_EQ(state().status(), VpnStatus::connected);
  EXPECT_EQ(VpnNotifierPeer::liveCheckMisses(*notifier), 0);
}

TEST_F(VpnNotifierTest, AWorkerThatGivesNoStatusIsAskedAgainTwoSecondsAfterTheTicksMiss) {
  makeConnected();
  // An error is no answer about the core at all, unlike "running": false. It counts as a miss just
  // the same, but the second look comes after 2 s and not at the next tick.
  script.onStatus({Json{{"error", "worker is stopping"}}, false});
  advance(std::chrono::seconds(20));
  ASSERT_TRUE(waitFor([&] { return VpnNotifierPeer::liveCheckMisses(*notifier) == 1; }));
  EXPECT_EQ(state().status(), VpnStatus::connected);
  advance(std::chrono::milliseconds(2100));
  ASSERT_TRUE(waitFor([&] { return state().status() == VpnStatus::error; }));
  EXPECT_EQ(state().error(), "Connection lost: VPN core stopped unexpectedly");

  // A worker that answers "not running" keeps the regular pace: the second miss comes at the next tick.
  script.onStatus({Json{{"running", false}}, false});
  connect();
  ASSERT_EQ(state().status(), VpnStatus::connected);
  advance(std::chrono::seconds(20));
  ASSERT_TRUE(waitFor([&] { return VpnNotifierPeer::liveCheckMisses(*notifier) == 1; }));
  // Well past the 2 s of the quick second look and well short of the next tick, so the count must
  // still be 1.
  advance(std::chrono::seconds(5));
  EXPECT_EQ(state().status(), VpnStatus::connected);
  EXPECT_EQ(VpnNotifierPeer::liveCheckMisses(*notifier), 1);
}

// ---- sign-out ------------------------------------------------------------

TEST_F(VpnNotifierTest, SignOutForgetsTheAccountButLeavesTheTunnel) {
  makeConnected();
  // Stored beforehand, so that finding nothing after the sign-out shows that it was cleared.
  await(harness.settings.setRemoteControlNodesVersion(3));
  flushes.clear();
  const int stops = script.count("stop");
  const auto gen = VpnNotifierPeer::generation(*notifier);
  await(notifier->clearAccountState());
  EXPECT_EQ(state(), VpnState::initial());
  // The generation moves on by one, which marks work begun before the sign-out as out of date.
  EXPECT_EQ(VpnNotifierPeer::generation(*notifier), gen + 1);
  EXPECT_EQ(harness.settings.cachedNodes(), std::nullopt);
  EXPECT_EQ(harness.settings.runningConfigFingerprint(), std::nullopt);
  EXPECT_EQ(harness.settings.remoteControlNodesVersion(), std::nullopt);
  EXPECT_EQ(controlResets, 1);
  EXPECT_EQ(flushes, (std::vector<Flush>{{"n1", std::nullopt}}));
  // No stop goes to the worker: the tunnel stays up, and only the client's watching of it ends,
  // with the monitor stopped once.
  EXPECT_EQ(script.count("stop"), stops);
  EXPECT_EQ(lastMonitor()->stops, 1);
}

TEST_F(VpnNotifierTest, AFailingStoreAtSignOutStillDoesEveryStepAndRaisesAtTheEnd) {
  // The store already holds the three values that a sign-out clears, and refuses the changes, so
  // the clearing steps have something to fail on.
  auto failing = std::make_shared<testkit::FailingPreferences>(Json{{SettingsService::kCachedNodes, "[]"},
                                                                    {SettingsService::kRunningConfigFingerprint, "f"},
                                                                    {SettingsService::kRemoteControlNodesVersion, 3}});
  LaunchAtStartup launch{dir / "autostart"};
  SettingsService settings{[failing] { return failing; }, harness.protection, launch};
  await(settings.init());
  auto n = makeNotifier(settings);
  // TearDown disposes the notifiers listed here; this one is not the fixture's own.
  extraNotifiers.push_back(n);
  // Takes over a tunnel, so that the sign-out starts from a connected state.
  n->syncConnectedState();
  const auto gen = VpnNotifierPeer::generation(*n);
  // The error comes out only at the end. The checks below show that the steps after the refused
  // one were still done: the generation, the state, the reset of remote control and the flush.
  EXPECT_THROW(await(n->clearAccountState()), Error);
  EXPECT_EQ(VpnNotifierPeer::generation(*n), gen + 1);
  EXPECT_EQ(n->state(), VpnState::initial());
  EXPECT_EQ(controlResets, 1);
  EXPECT_EQ(flushes.size(), 1u);
  // The second clear ran although the first was refused.
  EXPECT_EQ(settings.remoteControlNodesVersion(), std::nullopt);
}

// ---- settings reload and the backend's reconnect --------------------------

struct ReloadCase {
  // A status name for from(), then the status and the added commands expected after the reload.
  const char* from;
  VpnStatus after;
  int moreStarts;
  int moreStops;
};

class ReloadTable : public VpnNotifierTest, public ::testing::WithParamInterface<ReloadCase> {};

// Only a connected tunnel with a current node is reconnected for a settings change.
TEST_P(ReloadTable, ReconnectsOnlyAConnectedTunnel) {
  const auto& c = GetParam();
  from(c.from)();
  const int starts = script.count("start");
  const int stops = script.count("stop");
  const auto node = state().currentNode();
  // Awaited plainly, also from "connecting": a reload that waited for the held start would never
  // end here and would fail the test.
  await(notifier->reloadConfig());
  settle();
  EXPECT_EQ(state().status(), c.after);
  EXPECT_EQ(state().currentNode(), node);
  EXPECT_EQ(script.count("start") - starts, c.moreStarts);
  EXPECT_EQ(script.count("stop") - stops, c.moreStops);
  // The line is written just when a reconnect follows, so the expected number of starts tells
  // whether it must be there.
  EXPECT_EQ(debugHas("VpnNotifier: Reloading config due to settings change..."), c.moreStarts > 0);
}

INSTANTIATE_TEST_SUITE_P(Statuses, ReloadTable,
                         ::testing::Values(ReloadCase{"disconnected", VpnStatus::disconnected, 0, 0},
                                           ReloadCase{"error", VpnStatus::error, 0, 0},
                                           ReloadCase{"connecting", VpnStatus::connecting, 0, 0},
                                           ReloadCase{"connected", VpnStatus::connected, 1, 1}),
                         [](const auto& info) { return std::string(info.param.from); });

TEST_F(VpnNotifierTest, ControlReconnectWhileConnectingSendsNothing) {
  makeConnecting();
  const auto commands = script.commands().size();
  // Answers false while the start is still held: the request is turned down at once and neither
  // queued nor made to wait.
  EXPECT_FALSE(await(notifier->reconnectForControl()));
  settle();
  EXPECT_EQ(script.commands().size(), commands);
  EXPECT_EQ(state().status(), VpnStatus::connecting);
  EXPECT_EQ(log().find("control: reconnect requested by backend"), std::string::npos);
}

// The backend's reconnect is overtaken by the user's switch to another node,
// whose start the worker holds: the reconnect waits for it 30 s at most.
TEST_F(VpnNotifierTest, ControlReconnectWaitsThirtySecondsAtMostForANewerStart) {
  makeConnected();
  script.onStart("n1", {Json{{"ok", true}}, true});
  script.onStart("n2", {Json{{"ok", true}}, true});
  const int starts = script.count("start");
  // Empty until the reconnect has ended, then its answer; this keeps "still waiting" apart from
  // "ended with false". It is shared with the coroutine that fills it in.
  auto result = std::make_shared<std::optional<bool>>();
  begin(spawn::invoke([this, result]() -> Task<void> {
    auto reconnect = notifier->reconnectForControl();
    *result = co_await std::move(reconnect);
  }));
  ASSERT_TRUE(waitFor([&] { return script.waiting() == 1; }));
  begin(notifier->reconnect(nodeB));
  settle();
  script.releaseStart("n1");
  // The user's start is the second since the count was taken and is held in its turn. The
  // backend's reconnect has been overtaken and now waits for how this start ends.
  ASSERT_TRUE(waitFor([&] { return script.waiting() == 1 && script.count("start") == starts + 2; }));
  settle();
  ASSERT_EQ(state().status(), VpnStatus::connecting);
  // 29.5 s is still inside the limit and there is no answer; 0.75 s more makes 30.25 s, and the
  // reconnect gives up with false. The newer start is left alone and still connects afterwards.
  advance(std::chrono::milliseconds(29'500));
  EXPECT_FALSE(result->has_value());
  advance(std::chrono::milliseconds(750));
  ASSERT_TRUE(result->has_value());
  EXPECT_FALSE(**result);
  EXPECT_EQ(state().status(), VpnStatus::connecting);
  script.releaseStart("n2");
  ASSERT_TRUE(waitFor([&] { return state().status() == VpnStatus::connected; }));
}

TEST_F(VpnNotifierTest, ControlReconnectOnlyWhileConnected) {
  haveTwoNodes();
  EXPECT_FALSE(await(notifier->reconnectForControl()));
  EXPECT_EQ(script.count("start"), 0);
  connect();
  EXPECT_TRUE(await(notifier->reconnectForControl()));
  // One start from the connect and one from the reconnect; the refused request before them sent
  // none.
  EXPECT_EQ(script.count("start"), 2);
  EXPECT_NE(log().find("control: reconnect requested by backend"), std::string::npos);
  ASSERT_TRUE(notifier->runningSince());
  // The time is kept in whole milliseconds, so the clock's is cut down to match. They are equal
  // because no virtual time has passed since the reconnect.
  EXPECT_EQ(*notifier->runningSince(), std::chrono::floor<std::chrono::milliseconds>(clock.wallNow()));
}

}  // namespace
}  // namespace vpn_notifier_itest
}  // namespace talpex::notifiertest
