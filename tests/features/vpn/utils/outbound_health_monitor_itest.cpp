// Scenarios of the line monitor, asserted at their virtual times.
#include "tests/features/vpn/utils/monitor_scenario.h"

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
  startCore(fullFamily());
  startMonitor();
  runTo(10);
  EXPECT_EQ(logOf("monitor: check"),
            (std::vector<Event>{{1, "monitor: check (startup, round 1): p~n1@v4=1ms, p~hy2-n1@v4=1ms, p~n1@v6=1ms"}}));
  EXPECT_EQ(probesOf(*control, "c~"), 0);
  EXPECT_TRUE(events.empty());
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
    UiLog::restoreDefaults();
    std::filesystem::remove_all(logDir / "log");
    UiLog::configure({logDir / "log"}, loop.clock);
    startMonitor();
    runTo(2.9);
    EXPECT_EQ(probesOf(*control, "c~"), 0);
    runTo(3.5);
    EXPECT_EQ(probesOf(*control, "c~"), 6);
    EXPECT_EQ(control->probes[kV4], 2);  // rounds 1 and 2
    runTo(4);
    setLine(kV4, Line::alive);
    runTo(30);
    EXPECT_EQ(logOf("monitor: check (startup, round 1)"),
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

}  // namespace
