// Scenarios of the line monitor, asserted at their virtual times.
#include "tests/features/vpn/health/monitor_scenario.h"

#include <fmt/format.h>

namespace outbound_health_monitor_itest {

using namespace talpex;
using namespace talpex::monitortest;
using namespace talpex::testnodes;
using coretest::cdnNodeOf;
using coretest::realityNode;

namespace {

const std::string kV4 = "p~n1@v4";
const std::string kV6 = "p~n1@v6";
const std::string kHy2 = "p~hy2-n1@v4";
const std::string kCdnA = "c~n1@h3";
const std::string kCdnB = "c~n1@h2";
const std::string kCdnC = "c~n1@h3@198.51.100.1";

// The chosen node with an IPv6 address, a Hysteria2 backup and the CDN twin.
std::vector<VpnNode> fullFamily() {
  std::vector<VpnNode> nodes = {realityNode(), backup(hy2("hy2-n1")), cdnNodeOf("n1")};
  nodes[0].addressV6 = "2001:db8::10";
  return nodes;
}

const std::vector<std::string> kDirect = {kV4, kHy2, kV6};

int probesOf(const WatchedControl& c, const std::string& prefix) {
  int n = 0;
  for (const auto& [tag, count] : c.probes) {
    if (tag.rfind(prefix, 0) == 0) n += count;
  }
  return n;
}

TEST_F(MonitorScenario, OneMainLineIsProbedAndClearedWhenBlacklisted) {
  startCore({realityNode()});
  setLine(kV4, Line::dead);
  startMonitor();
  runTo(89);
  EXPECT_EQ(control->probes[kV4], 2);
  EXPECT_TRUE(events.empty());
  runTo(100);
  EXPECT_EQ(control->probes[kV4], 3);  // the tick only: the evaluation has nothing else to probe
  EXPECT_EQ(events, (std::vector<Event>{{90, "alert 网络异常，正在重试"}}));
  EXPECT_EQ(debugOf("HealthMonitor: [p~n1@v4] blacklisted for 5 min"),
            (std::vector<Event>{{90, "HealthMonitor: [p~n1@v4] blacklisted for 5 min"}}));
  EXPECT_EQ(debugOf("HealthMonitor: ALL outbounds blacklisted — clearing").size(), 1u);
  EXPECT_TRUE(logOf("monitor: check").empty());  // no startup check, no fallback
  EXPECT_EQ(core->calls("OverrideBalancerTarget"), 0);
  EXPECT_TRUE(eventsOf("override").empty());
}

TEST_F(MonitorScenario, StartupWithTheActiveLineUpProbesNoCdnLine) {
  for (const bool ipv6 : {true, false}) {
    SCOPED_TRACE(ipv6 ? "IPv6 usable" : "no usable IPv6");
    events.clear();
    clearLog();
    network->ipv6 = ipv6;
    startCore(fullFamily());
    startMonitor();
    runTo(10);
    const std::string round =
        ipv6 ? "p~n1@v4=1ms, p~hy2-n1@v4=1ms, p~n1@v6=1ms" : "p~n1@v6=skipped, p~n1@v4=1ms, p~hy2-n1@v4=1ms";
    EXPECT_EQ(logOf("monitor: check"), (std::vector<Event>{{1, "monitor: check (startup, round 1): " + round}}));
    EXPECT_EQ(probesOf(*control, "c~"), 0);
    EXPECT_EQ(control->probes[kV6], ipv6 ? 1 : 0);
    EXPECT_TRUE(events.empty());
    monitor->stop();
  }
}

// Round 1 held past its 2 s: round 2 and the CDN probe start beside it, and
// once released round 1 decides. With every CDN line down as well, the CDN
// probe must not declare all lines down on its own.
TEST_F(MonitorScenario, StartupRoundOneHeldPastTwoSecondsDecidesOnceReleased) {
  for (const bool cdnDown : {false, true}) {
    SCOPED_TRACE(cdnDown ? "CDN lines down" : "CDN lines up");
    events.clear();
    startCore(fullFamily());
    setLine(kV4, Line::hold);
    if (cdnDown) {
      for (const std::string& tag : h.core->cdnFallbackTags(family[0])) setLine(tag, Line::dead);
    }
    clearLog();
    startMonitor();
    runTo(2.9);
    EXPECT_EQ(probesOf(*control, "c~"), 0);
    runTo(3.5);
    EXPECT_EQ(probesOf(*control, "c~"), 6);
    EXPECT_EQ(control->probes[kV4], 2);  // rounds 1 and 2
    runTo(4);
    setLine(kV4, Line::alive);
    runTo(30);
    EXPECT_EQ(
        logOf("monitor: check (startup, round 1)"),
        (std::vector<Event>{{4, "monitor: check (startup, round 1): p~n1@v4=3000ms, p~hy2-n1@v4=1ms, p~n1@v6=1ms"}}));
    EXPECT_TRUE(events.empty());  // no override, no CDN, no all-down
    EXPECT_TRUE(logOf("monitor: direct and CDN lines all down").empty());
    EXPECT_EQ(core->overrideTarget(), "");
    monitor->stop();
    advance(20s);
  }
}

TEST_F(MonitorScenario, DirectLinesDownInBothRoundsEnterCdnAndRecheckOnAGrowingSchedule) {
  startCore(fullFamily());
  startMonitor();
  runTo(20);
  for (const std::string& tag : {kV4, kHy2, kV6}) setLine(tag, Line::dead);
  runTo(40);
  EXPECT_EQ(events, (std::vector<Event>{{33, "override " + kCdnA}, {33, "cdn on"}}));
  EXPECT_EQ(core->overrideTarget(), kCdnA);
  EXPECT_EQ(logOf("monitor: direct lines down"),
            (std::vector<Event>{{33, "monitor: direct lines down (active probe failed) → CDN " + kCdnA}}));
  EXPECT_TRUE(monitor->onCdn());
  runTo(1000);
  std::vector<double> rechecks;
  for (const Event& e : logOf("monitor: check (recheck, 1/4)")) rechecks.push_back(e.at);
  EXPECT_EQ(rechecks, (std::vector<double>{93, 213, 393, 693, 993}));
  EXPECT_EQ(eventsOf("cdn on").size(), 1u);
  const Json r = report();
  EXPECT_EQ(r["cdnFallback"]["toCdn"]["midSession"], 1);
  EXPECT_EQ(r["cdnFallback"]["toCdn"]["startup"], 0);
}

class CdnScenario : public MonitorScenario {
 protected:
  // Every direct line dies at 20 s; the tick at 30 s finds it, rounds at
  // 30 and 33 s confirm it, and the CDN probe runs at 33 s.
  void startAndKillDirectLines(const std::map<std::string, Line>& cdnLines) {
    startCore(fullFamily());
    for (const std::string& tag : h.core->cdnFallbackTags(family[0])) {
      const auto it = cdnLines.find(tag);
      setLine(tag, it == cdnLines.end() ? Line::dead : it->second);
    }
    startMonitor();
    runTo(20);
    for (const std::string& tag : kDirect) setLine(tag, Line::dead);
  }
  int cdnConnections() {
    int n = 0;
    for (const std::string& tag : h.core->cdnFallbackTags(family[0])) n += core->connections("probe~" + tag);
    return n;
  }
};

TEST_F(CdnScenario, TheFirstCdnLineInOrderWinsWhenItAnswersWithinTheGrace) {
  struct Case {
    const char* name;
    std::optional<double> releaseA;  // when the held first line is let through
    double pickedAt;
    std::string picked;
  };
  for (const Case& c :
       {Case{"A released within 2 s", 34.5, 34.5, kCdnA}, Case{"A still held", std::nullopt, 35, kCdnB}}) {
    SCOPED_TRACE(c.name);
    events.clear();
    startAndKillDirectLines({{kCdnA, Line::hold}, {kCdnB, Line::alive}, {kCdnC, Line::alive}});
    runTo(34.5);
    EXPECT_TRUE(eventsOf("override").empty());
    if (c.releaseA) setLine(kCdnA, Line::alive);
    runTo(40);
    EXPECT_EQ(events, (std::vector<Event>{{c.pickedAt, "override " + c.picked}, {c.pickedAt, "cdn on"}}));
    EXPECT_EQ(monitor->activeTag(), c.picked);
    monitor->stop();
    advance(20s);
  }
}

TEST_F(CdnScenario, AllCdnLinesDownRefreshesTheNodesAndCoolsDownForSixtySeconds) {
  startAndKillDirectLines({});
  runTo(40);
  EXPECT_EQ(events, (std::vector<Event>{{33, "all lines down"}}));
  EXPECT_EQ(logOf("monitor: direct and CDN lines all down"),
            (std::vector<Event>{{33, "monitor: direct and CDN lines all down"}}));
  const int probed = cdnConnections();
  EXPECT_EQ(probed, 12);  // per line: the inbound's reachability check and the proxied check
  runTo(80);              // the check of 60/63 s ends without touching a CDN line
  EXPECT_EQ(logOf("monitor: check (active probe failed, round 2)").size(), 2u);
  EXPECT_EQ(cdnConnections(), probed);
  runTo(100);  // 93 s: the cool-down is over
  EXPECT_EQ(eventsOf("all lines down"), (std::vector<Event>{{33, "all lines down"}, {93, "all lines down"}}));
  EXPECT_EQ(cdnConnections(), 2 * probed);
  EXPECT_FALSE(monitor->onCdn());
}

TEST_F(CdnScenario, ARecheckLeavesCdnOnlyWhenALineAnswersAllFourRounds) {
  startAndKillDirectLines({{kCdnA, Line::alive}});
  runTo(90);
  setLine(kHy2, Line::alive);  // answers rounds 1 to 3 of the recheck at 93 s...
  runTo(120);
  setLine(kHy2, Line::dead);  // ...but not round 4 at 123 s
  runTo(130);
  EXPECT_EQ(logOf("monitor: check (recheck, 4/4)"),
            (std::vector<Event>{{123, "monitor: check (recheck, 4/4): p~hy2-n1@v4=down"}}));
  EXPECT_TRUE(monitor->onCdn());
  setLine(kHy2, Line::alive);
  runTo(300);  // the next recheck runs 120 s after that one: rounds at 243 to 273 s
  EXPECT_EQ(events, (std::vector<Event>{
                        {33, "override " + kCdnA}, {33, "cdn on"}, {273, "override " + kHy2}, {273, "cdn off"}}));
  EXPECT_EQ(logOf("monitor: direct line back"),
            (std::vector<Event>{{273, "monitor: direct line back (p~hy2-n1@v4) → leave CDN"}}));
  EXPECT_FALSE(monitor->onCdn());
  EXPECT_EQ(monitor->activeTag(), kHy2);
  const Json r = report();
  EXPECT_EQ(r["cdnFallback"]["toDirect"], 1);
  EXPECT_EQ(r["cdnFallback"]["onCdnSeconds"], 240);
  EXPECT_EQ(r["monitorSwitches"], 2);
}

TEST_F(CdnScenario, AFailingCdnLineGivesWayToTheDirectLinesOrToAnotherCdnLine) {
  struct Case {
    const char* name;
    bool directBack;
    std::vector<Event> after;
  };
  const std::vector<Case> cases{
      {"direct line back: two-round return", true, {{63, "override " + kHy2}, {63, "cdn off"}}},
      {"direct lines still down", false, {{60, "override " + kCdnB}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    startAndKillDirectLines({{kCdnA, Line::alive}, {kCdnB, Line::alive}});
    runTo(50);
    setLine(kCdnA, Line::dead);  // the tick at 60 s fails it twice
    if (c.directBack) setLine(kHy2, Line::alive);
    runTo(70);
    std::vector<Event> expected{{33, "override " + kCdnA}, {33, "cdn on"}};
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(events, expected);
    const Json r = report();
    if (c.directBack) {
      EXPECT_EQ(logOf("monitor: check (CDN line down, 2/2)").size(), 1u);
      EXPECT_EQ(r["cdnFallback"]["toDirect"], 1);
    } else {
      EXPECT_EQ(logOf("monitor: CDN line c~n1@h3 down → c~n1@h2").size(), 1u);
      EXPECT_EQ(r["cdnFallback"]["toCdn"]["cdnLineFailed"], 1);
      EXPECT_TRUE(monitor->onCdn());
    }
    monitor->stop();
    advance(20s);
    clearLog();
  }
}

// The protocol locked to "vless" with a Hysteria2 backup: the main lines are
// the node's v4 and v6 lines, the alt line is the backup's.
class LockedScenario : public MonitorScenario {
 protected:
  void startLocked(const std::map<std::string, Line>& cdnLines = {}) {
    h.prefer("vless");
    startCore(fullFamily());
    for (const std::string& tag : h.core->cdnFallbackTags(family[0])) {
      const auto it = cdnLines.find(tag);
      setLine(tag, it == cdnLines.end() ? Line::dead : it->second);
    }
    auto s = setup();
    ASSERT_FALSE(s.canSwitch);
    ASSERT_EQ(s.mainTags, (std::vector<std::string>{kV4, kV6}));
    ASSERT_EQ(s.altTags, (std::vector<std::string>{kHy2}));
    startMonitor(std::move(s));
  }
};

TEST_F(LockedScenario, TemporaryAutoWhileTheLockedProtocolIsDownUntilItIsStableAgain) {
  startLocked();
  runTo(20);
  setLine(kV4, Line::dead);
  runTo(80);  // v6 answers: the core's balancer moves among the locked lines, not the monitor
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(core->calls("OverrideBalancerTarget"), 0);

  setLine(kV6, Line::dead);
  runTo(100);
  ASSERT_EQ(eventsOf("temp auto on").size(), 1u);
  const double autoAt = eventsOf("temp auto on")[0].at;
  EXPECT_EQ(events, (std::vector<Event>{{autoAt, "override " + kHy2}, {autoAt, "temp auto on"}}));
  const auto down = logOf("monitor: locked protocol down");
  ASSERT_EQ(down.size(), 1u);
  EXPECT_NE(down[0].what.find(") → temporary auto, using p~hy2-n1@v4"), std::string::npos) << down[0].what;
  EXPECT_TRUE(monitor->tempAuto());

  setLine(kV4, Line::alive);
  const double firstGood = autoAt + 30;  // the recovery tick runs every 30 s from the switch
  runTo(firstGood + 89);
  EXPECT_TRUE(monitor->tempAuto());
  EXPECT_EQ(logOf("monitor: p~n1@v4 recovering"),
            (std::vector<Event>{{firstGood, "monitor: p~n1@v4 recovering, needs 85s and 4 good probes in a row"}}));
  runTo(firstGood + 100);
  EXPECT_EQ(logOf("monitor: p~n1@v4 is stable again"),
            (std::vector<Event>{{firstGood + 90, "monitor: p~n1@v4 is stable again (after 90s, last 3 good)"}}));
  EXPECT_EQ(logOf("monitor: locked protocol is stable again"),
            (std::vector<Event>{
                {firstGood + 90, "monitor: locked protocol is stable again (p~n1@v4) → end temporary auto"}}));
  EXPECT_EQ(eventsOf("temp auto off"), (std::vector<Event>{{firstGood + 90, "temp auto off"}}));
  EXPECT_EQ(eventsOf("override").back(), (Event{firstGood + 90, "override "}));
  EXPECT_EQ(core->overrideTarget(), "");
  EXPECT_EQ(monitor->activeTag(), kV4);
}

TEST_F(LockedScenario, LeavingCdnToAStableMainLineRemovesTheOverride) {
  startLocked({{kCdnA, Line::alive}});
  runTo(20);
  for (const std::string& tag : kDirect) setLine(tag, Line::dead);
  runTo(60);
  EXPECT_EQ(events, (std::vector<Event>{{33, "override " + kCdnA}, {33, "cdn on"}}));
  setLine(kV4, Line::alive);
  runTo(130);  // the recheck at 93 s: four rounds to 123 s
  EXPECT_EQ(events,
            (std::vector<Event>{{33, "override " + kCdnA}, {33, "cdn on"}, {123, "override "}, {123, "cdn off"}}));
  EXPECT_EQ(core->overrideTarget(), "");
  EXPECT_FALSE(monitor->tempAuto());
  EXPECT_EQ(logOf("monitor: direct line back"),
            (std::vector<Event>{{123, "monitor: direct line back (p~n1@v4) → leave CDN"}}));
}

TEST_F(MonitorScenario, OfflineByTheQuickCheckPausesProbing) {
  startCore(fullFamily());
  startMonitor();
  runTo(20);
  network->online = false;
  const auto probesBefore = probesOf(*control, "");
  runTo(100);
  EXPECT_EQ(probesOf(*control, ""), probesBefore);
  network->online = true;
  runTo(125);
  EXPECT_EQ(logOf("monitor: local network"),
            (std::vector<Event>{{30, "monitor: local network offline → probing paused"},
                                {120, "monitor: local network back after 90s → probing resumed"}}));
  EXPECT_EQ(report()["offlineSeconds"], 90);
  EXPECT_TRUE(events.empty());
}

TEST_F(MonitorScenario, AFailureWhileTheNetworkIsDownIsNotHeldAgainstTheLine) {
  startCore({realityNode()});
  startMonitor();
  runTo(20);
  setLine(kV4, Line::dead);
  network->reachable = false;  // interfaces up, nothing reachable
  runTo(130);
  EXPECT_EQ(control->probes[kV4], 4);
  EXPECT_EQ(network->thoroughCalls, 4);
  EXPECT_TRUE(debugOf("HealthMonitor: [p~n1@v4] blacklisted").empty());
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(logOf("monitor: local network offline").size(), 1u);
  const Json r = report();
  EXPECT_TRUE(r.empty() || r["outbounds"].empty()) << r.dump();
}

TEST_F(MonitorScenario, FailingProbesShareOneThoroughCheck) {
  // Startup: round 1 at 1 s and round 2 at 3 s fail while the check of 1 s runs (6 s).
  startCore(fullFamily());
  for (const std::string& tag : kDirect) setLine(tag, Line::dead);
  setLine(kCdnA, Line::alive);
  network->thoroughTakes = 6s;
  startMonitor();
  runTo(3.5);
  EXPECT_EQ(network->thoroughCalls, 1);
  runTo(10);
  EXPECT_EQ(network->thoroughCalls, 1);
  EXPECT_EQ(events, (std::vector<Event>{{7, "override " + kCdnA}, {7, "cdn on"}}));
  EXPECT_EQ(report()["cdnFallback"]["toCdn"]["startup"], 1);
}

TEST_F(MonitorScenario, AFailureSoonAfterAnotherLinesSuccessNeedsNoReachabilityCheck) {
  startCore(fullFamily());
  startMonitor();
  runTo(20);
  setLine(kHy2, Line::dead);
  runTo(95);  // the evaluation at 90 s probes it, 30 s after the active line's success
  // Startup round 1, the evaluation, and the unrecorded round of the check
  // it starts (the observatory holds no delay for the active line).
  EXPECT_EQ(control->probes[kHy2], 3);
  EXPECT_EQ(network->thoroughCalls, 0);
  const Json r = report();
  bool found = false;
  for (const Json& o : r["outbounds"]) {
    if (o["nodeUuid"] != kHy2) continue;
    found = true;
    EXPECT_EQ(o["byOutcome"]["fastFail"], 1) << o.dump();
  }
  EXPECT_TRUE(found) << r.dump();
}

TEST_F(CdnScenario, AFailedOverrideChangesNothingAndTheNextCheckRetries) {
  startAndKillDirectLines({{kCdnA, Line::alive}});
  core->failMethod("OverrideBalancerTarget", 14, "unavailable");
  runTo(40);
  EXPECT_EQ(events, (std::vector<Event>{{33, "override failed " + kCdnA}}));
  EXPECT_FALSE(monitor->onCdn());
  EXPECT_EQ(monitor->activeTag(), kV4);
  ASSERT_EQ(debugOf("HealthMonitor: switch failed: ").size(), 1u);
  EXPECT_EQ(report()["monitorSwitches"], 0);
  core->clearMethod("OverrideBalancerTarget");
  runTo(70);  // the tick at 60 s tries again
  EXPECT_EQ(eventsOf("override"), (std::vector<Event>{{33, "override failed " + kCdnA}, {63, "override " + kCdnA}}));
  EXPECT_EQ(eventsOf("cdn"), (std::vector<Event>{{63, "cdn on"}}));
  EXPECT_TRUE(monitor->onCdn());
  EXPECT_EQ(core->overrideTarget(), kCdnA);
}

// The override back to a direct line is refused: the direct lines' records
// stay as they were (the line blacklisted on CDN stays so), the monitor stays
// on CDN, and a later recheck returns.
TEST_F(CdnScenario, ARefusedReturnFromCdnLiftsNoBlacklist) {
  startAndKillDirectLines({{kCdnA, Line::alive}});
  runTo(100);  // the recheck at 93 s finds the main line down a third time
  ASSERT_TRUE(monitor->onCdn());
  ASSERT_TRUE(OutboundHealthMonitorPeer::record(*monitor, kV4)->isBlacklisted());
  setLine(kHy2, Line::alive);                                     // answers every round of the recheck at 213 s...
  core->failMethod("OverrideBalancerTarget", 14, "unavailable");  // ...but the core refuses the override
  runTo(250);
  EXPECT_EQ(eventsOf("override"), (std::vector<Event>{{33, "override " + kCdnA}, {243, "override failed " + kHy2}}));
  EXPECT_TRUE(monitor->onCdn());
  EXPECT_EQ(monitor->activeTag(), kCdnA);
  EXPECT_TRUE(OutboundHealthMonitorPeer::record(*monitor, kV4)->isBlacklisted());
  EXPECT_FALSE(OutboundHealthMonitorPeer::record(*monitor, kV6)->recentOutcomes().empty());
  core->clearMethod("OverrideBalancerTarget");
  runTo(470);  // the next recheck, 180 s after that one: rounds at 423 to 453 s
  EXPECT_EQ(eventsOf("cdn"), (std::vector<Event>{{33, "cdn on"}, {453, "cdn off"}}));
  EXPECT_FALSE(monitor->onCdn());
  EXPECT_EQ(monitor->activeTag(), kHy2);
}

// The evaluation's switch to a better line is still on its way to the core
// (held here) when the active line fails: no fallback check may enter CDN
// meanwhile, or the late switch would leave the monitor on CDN with a direct
// line as its active one.
TEST_F(CdnScenario, TheEvaluationsSwitchAndAFallbackCheckNeverInterleave) {
  startAndKillDirectLines({{kCdnA, Line::alive}});
  for (const std::string& tag : kDirect) setLine(tag, Line::alive);
  core->observe({{kV4, true, 200}, {kHy2, false, 0}, {kV6, false, 0}});
  control->hold(kHy2);
  runTo(95);  // the evaluation at 90 s scores p~hy2-n1@v4 best and asks for it
  EXPECT_EQ(logOf("monitor: switch "),
            (std::vector<Event>{{90, "monitor: switch p~n1@v4 → p~hy2-n1@v4 (score 200→1)"}}));
  for (const std::string& tag : kDirect) setLine(tag, Line::dead);
  runTo(130);  // the tick at 120 s finds the active line down
  control->release(kHy2);
  runTo(140);
  EXPECT_FALSE(monitor->onCdn() && monitor->activeTag().rfind("c~", 0) != 0) << monitor->activeTag();
  EXPECT_EQ(core->overrideTarget(), monitor->activeTag());
  EXPECT_EQ(monitor->activeTag(), kHy2);
  runTo(170);  // the tick at 150 s finds that line down: CDN at 153 s
  EXPECT_TRUE(monitor->onCdn());
  EXPECT_EQ(monitor->activeTag(), kCdnA);
  EXPECT_EQ(core->overrideTarget(), kCdnA);
  EXPECT_EQ(eventsOf("cdn on"), (std::vector<Event>{{153, "cdn on"}}));
}

TEST_F(MonitorScenario, NothingFollowsStop) {
  startCore(fullFamily());
  network->thoroughTakes = 6s;
  startMonitor();
  runTo(85);
  setLine(kV4, Line::dead);   // the tick at 90 s: a failure and a thorough check (to 96 s)
  setLine(kHy2, Line::hold);  // the evaluation at 90 s: probes held for 17 s
  setLine(kV6, Line::hold);
  runTo(92);
  ASSERT_EQ(network->thoroughCalls, 1);
  monitor->stop();
  EXPECT_EQ(debug.back().what, "HealthMonitor: stopped");
  const auto debugLines = debug.size();
  const auto logged = logLines().size();
  const int overrides = core->calls("OverrideBalancerTarget");
  runTo(300);
  EXPECT_EQ(debug.size(), debugLines);
  EXPECT_EQ(logLines().size(), logged);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(core->calls("OverrideBalancerTarget"), overrides);
  EXPECT_EQ(network->thoroughCalls, 1);
  EXPECT_EQ(loop.clock.pendingTimers(), 0u);
  EXPECT_EQ(core->openConnections("probe~" + kHy2), 0);
  EXPECT_EQ(core->openConnections("probe~" + kV6), 0);
}

// How long the user's traffic stays on a broken line: two unlocked main
// lines with observatory delays (the core routes through the faster one)
// and the CDN twin. The active line breaks half a second after a tick,
// while the observatory, lagging as the core's does, still shows it alive.
// Prints the virtual seconds from the break to the core's new override.
TEST_F(MonitorScenario, FailoverFigures) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Line>> breaks;
    std::string target;
    double expected;
  };
  const std::vector<Case> cases{
      {"dead line", {{kV4, Line::dead}}, kHy2, 29.5},
      {"held line", {{kV4, Line::hold}}, kHy2, 50.5},
      {"every direct line dead, to CDN", {{kV4, Line::dead}, {kHy2, Line::dead}}, kCdnA, 32.5},
  };
  const double breakAt = 30.5;
  std::string figures;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    startCore({realityNode(), backup(hy2("hy2-n1")), cdnNodeOf("n1")});
    core->observe({{kV4, true, 100}, {kHy2, true, 150}});
    startMonitor();
    runTo(breakAt);
    for (const auto& [tag, mode] : c.breaks) setLine(tag, mode);
    runTo(150);
    const auto overrides = eventsOf("override " + c.target);
    ASSERT_FALSE(overrides.empty());
    const double took = overrides.front().at - breakAt;
    EXPECT_NEAR(took, c.expected, 0.01);
    EXPECT_EQ(core->overrideTarget(), c.target);
    figures += std::string(figures.empty() ? "" : ", ") + c.name + " " + fmt::format("{:.1f}", took) + " s";
    monitor->stop();
    advance(20s);
    for (const auto& [tag, mode] : c.breaks) setLine(tag, Line::alive);
  }
  std::cout << "failover figures (virtual seconds from the break to the override): " << figures << "\n";
  RecordProperty("failover", figures);
}

TEST_F(CdnScenario, ReenteringCdnSoonAfterLeavingItSpacesTheRechecks) {
  startAndKillDirectLines({{kCdnA, Line::alive}});
  runTo(80);
  setLine(kHy2, Line::alive);
  runTo(130);  // the recheck at 93 s leaves CDN at 123 s
  ASSERT_EQ(eventsOf("cdn"), (std::vector<Event>{{33, "cdn on"}, {123, "cdn off"}}));
  EXPECT_EQ(monitor->activeTag(), kHy2);
  runTo(320);
  setLine(kHy2, Line::dead);
  runTo(340);  // the tick at 330 s: CDN again at 333 s, 210 s after leaving it
  EXPECT_EQ(eventsOf("cdn").back(), (Event{333, "cdn on"}));
  EXPECT_EQ(monitor->flapLevel(), 1);
  runTo(700);
  std::vector<double> rechecks;
  for (const Event& e : logOf("monitor: check (recheck, 1/4)")) rechecks.push_back(e.at);
  EXPECT_EQ(rechecks, (std::vector<double>{93, 633}));
}

}  // namespace

}  // namespace outbound_health_monitor_itest
