// The monitor's decisions: scoring, switching, picking a direct line,
// recheck delays, flap level and recovery log lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/features/vpn/health/line_decisions.h"
#include "testing/virtual_clock.h"

namespace line_decisions_test {

using namespace talpex;
using namespace talpex::line_decisions;
using namespace std::chrono_literals;

namespace {

// Checks the monitor's decisions one by one, mostly with tables that put cases on both sides of a
// limit. These functions get the present time as an argument, so this fixed value is enough and is
// late enough to subtract the longest age, 1000 s. The recovery test is different: LineRecovery
// keeps state between calls and reads a virtual clock, so the order of its steps matters.
const SteadyTime kNow = SteadyTime(10000s);

// The defaults describe a line without failures, so a case names only what is special about it. An
// empty delay means that there is no measurement to score.
ScoredLine line(std::string tag, std::optional<std::int64_t> delay, double rate = 0.0, bool blacklisted = false,
                bool unstable = false) {
  return ScoredLine{std::move(tag), delay, rate, blacklisted, unstable};
}

TEST(MonitorScoring, ScoreWeightsDelayByFailureRate) {
  EXPECT_DOUBLE_EQ(score(100, 0.0, false), 100.0);
  // The delay is multiplied by 1 plus the failure rate: 100 x 1.5 = 150.
  EXPECT_DOUBLE_EQ(score(100, 0.5, false), 150.0);
  // A blacklisted line scores infinity whatever its delay, so it loses against any finite score.
  EXPECT_TRUE(std::isinf(score(1, 0.0, true)));
}

TEST(MonitorScoring, BestLine) {
  struct Case {
    const char* name;
    std::vector<ScoredLine> lines;
    std::optional<std::string> best;
  };
  // The rate can outweigh a shorter delay: b has 80 x 1.5 = 120 and loses to 100. On a tie the
  // earlier line stays, so the order of the input counts. An unstable line is passed over unless
  // it is the active one, which is always "a" here.
  const std::vector<Case> cases{
      {"lowest wins", {line("a", 100), line("b", 80), line("c", 90)}, "b"},
      {"equal scores keep the earlier", {line("a", 100), line("b", 50), line("c", 50)}, "b"},
      {"failure rate counts", {line("a", 100), line("b", 80, 0.5)}, "a"},
      {"blacklisted never best", {line("a", std::nullopt), line("b", 10, 0.0, true)}, std::nullopt},
      {"non-active unstable passed over", {line("a", 100), line("b", 10, 0.0, false, true)}, "a"},
      {"active unstable still scored", {line("a", 100, 0.0, false, true), line("b", 200)}, "a"},
      {"no delay, no candidate", {line("a", std::nullopt), line("b", std::nullopt)}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(bestLine(c.lines, "a").tag, c.best) << c.name;
}

TEST(MonitorScoring, SwitchDecision) {
  struct Case {
    const char* name;
    bool canSwitch;
    const char* bestTag;  // none: no best line
    double bestScore;
    std::optional<ScoredLine> active;
    std::optional<SteadyTime> lastSwitchAt;
    SwitchVerdict verdict;
    std::string reason;
  };
  const auto active100 = line("a", 100);
  // The best score must lie below three quarters of the active one: against 100, 74 switches and
  // 75 does not. The last switch must be at least 300 s ago, with exactly 300 allowed. The reason
  // shows rounded scores: 101 x 1.005 = 101.505 prints as 102. An active line without a record or
  // delay, or on the blacklist, cannot be compared and gives fallback.
  const std::vector<Case> cases{
      {"74 against 100 switches", true, "b", 74.0, active100, std::nullopt, SwitchVerdict::switchTo, "score 100→74"},
      {"75 does not", true, "b", 75.0, active100, std::nullopt, SwitchVerdict::stay, ""},
      {"switch 299 s ago", true, "b", 10.0, active100, kNow - 299s, SwitchVerdict::stay, ""},
      {"switch 300 s ago", true, "b", 10.0, active100, kNow - 300s, SwitchVerdict::switchTo, "score 100→10"},
      {"reason rounds", true, "b", 50.6, line("a", 101, 0.005), std::nullopt, SwitchVerdict::switchTo, "score 102→51"},
      {"observe only", false, "b", 1.0, active100, std::nullopt, SwitchVerdict::stay, ""},
      {"no best", true, nullptr, 0.0, active100, std::nullopt, SwitchVerdict::stay, ""},
      {"best is active", true, "a", 100.0, active100, std::nullopt, SwitchVerdict::stay, ""},
      {"active without record", true, "b", 10.0, std::nullopt, std::nullopt, SwitchVerdict::fallback, ""},
      {"active blacklisted", true, "b", 10.0, line("a", 100, 0.0, true), std::nullopt, SwitchVerdict::fallback, ""},
      {"active without delay", true, "b", 10.0, line("a", std::nullopt), std::nullopt, SwitchVerdict::fallback, ""},
  };
  for (const Case& c : cases) {
    // The tag stays empty when the case has none. Its score of 0 would beat any line, so the
    // decision has to look at the tag first.
    Best best{std::nullopt, c.bestScore};
    if (c.bestTag != nullptr) best.tag = c.bestTag;
    const SwitchDecision d = decideSwitch(c.canSwitch, best, "a", c.active, c.lastSwitchAt, kNow);
    EXPECT_EQ(d.verdict, c.verdict) << c.name;
    EXPECT_EQ(d.reason, c.reason) << c.name;
  }
}

// The values of a candidate are tag, delay, alt, unstable and level. Preferring stable lines puts
// stability ahead of main before alt; level comes before delay.
TEST(MonitorPickDirect, RankWithAndWithoutPreferStable) {
  // main unstable and fast; alt stable and slow; main stable at a higher level.
  const std::vector<DirectCandidate> mixed{
      {"p~n1@v4", 50, false, true, 0},
      {"hy2-n1", 300, true, false, 0},
  };
  EXPECT_EQ(pickDirect(mixed, false), "p~n1@v4");  // main before alt
  EXPECT_EQ(pickDirect(mixed, true), "hy2-n1");    // stable before main

  // The fastest line, 50, loses because its level is 2. Of the two at level 1 the shorter delay
  // wins, 100 against 400. No line here is unstable, so the flag changes nothing.
  const std::vector<DirectCandidate> levels{
      {"p~n1@v4", 50, false, false, 2},
      {"p~n2@v4", 400, false, false, 1},
      {"p~n3@v4", 100, false, false, 1},
  };
  EXPECT_EQ(pickDirect(levels, true), "p~n3@v4");
  EXPECT_EQ(pickDirect(levels, false), "p~n3@v4");

  // With everything equal the first in the list is kept, so the caller's order decides.
  const std::vector<DirectCandidate> equal{{"x", 10, false, false, 0}, {"y", 10, false, false, 0}};
  EXPECT_EQ(pickDirect(equal, true), "x");
  EXPECT_EQ(pickDirect({}, true), std::nullopt);
}

TEST(MonitorRecheck, DelaysByCountAndFlapLevel) {
  // While the first number is 0, the second one picks the delay: 60, 120, 180 and then 300 s. From
  // 1 upwards the delay is 300 s doubled per step, giving 300, 600 and 1200; 4 would give 2400 and
  // is cut to 1800. The second number no longer counts there, as 3/5 shows.
  const std::vector<std::pair<std::pair<int, int>, Duration>> table{
      {{0, 0}, 60s},  {{0, 1}, 120s}, {{0, 2}, 180s},  {{0, 3}, 300s},  {{0, 9}, 300s},
      {{1, 0}, 300s}, {{2, 0}, 600s}, {{3, 5}, 1200s}, {{4, 0}, 1800s}, {{12, 0}, 1800s},
  };
  for (const auto& [in, delay] : table)
    EXPECT_EQ(nextRecheckDelay(in.first, in.second), delay) << in.first << "/" << in.second;
}

TEST(MonitorRecheck, FlapLevelOnReentry) {
  // The level before re-entry is 2 in each row, so 3 means raised, 2 kept and 0 reset. Both limits
  // belong to the later range: exactly 300 s keeps the level and exactly 900 s resets it.
  const std::vector<std::pair<std::optional<Duration>, int>> table{
      {200s, 3},                      // re-entry soon after leaving: +1
      {299s, 3},  {300s, 2},          // between 300 and 900 s: kept
      {899s, 2},  {900s, 0},          // long enough: reset
      {1000s, 0}, {std::nullopt, 0},  // never left
  };
  for (const auto& [ago, expected] : table) {
    std::optional<SteadyTime> leftAt;
    if (ago) leftAt = kNow - *ago;
    EXPECT_EQ(bumpFlapLevel(2, leftAt, kNow), expected) << (ago ? ago->count() : -1);
  }
}

TEST(MonitorRecovery, NoteRecoveryLogLines) {
  asio::io_context io;
  testkit::VirtualClock clock{io};
  const std::string tag = "p~n1@v4";

  LineRecovery level0{clock};
  // A good probe on a line that was never reported broken is no recovery, so there is nothing to
  // log.
  EXPECT_EQ(noteRecovery(level0, tag, true), std::nullopt);  // not unstable
  level0.broke(tag);
  struct Step {
    bool ok;
    std::optional<std::string> line;
  };
  // Probes are 30 s apart. The second starts a recovery at 30 s, and the failure at 90 s ends it
  // after 60 s. The next one starts at 120 s, and its fourth good probe comes at 210 s: 90 s have
  // passed, more than the 85 needed. The logged count leaves out the present probe, hence "last 3
  // good" on the fourth.
  const std::vector<Step> steps{
      {false, std::nullopt},  // not recovering before nor after
      {true, "monitor: p~n1@v4 recovering, needs 85s and 4 good probes in a row"},
      {true, std::nullopt},
      {false, "monitor: p~n1@v4 recovery restarted (after 60s, last 2 good)"},
      {true, "monitor: p~n1@v4 recovering, needs 85s and 4 good probes in a row"},
      {true, std::nullopt},
      {true, std::nullopt},
      {true, "monitor: p~n1@v4 is stable again (after 90s, last 3 good)"},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // The clock moves before each probe except the first, so the first probe comes right after the
    // break.
    if (i > 0) clock.advance(30s);
    EXPECT_EQ(noteRecovery(level0, tag, steps[i].ok), steps[i].line) << i;
  }

  // Above level 0 one failure lets the recovery go on.
  LineRecovery level1{clock};
  level1.broke(tag);
  // Settling and breaking again with no time in between counts as an early relapse, which raises
  // the level from 0 to 1.
  level1.settle(tag);
  level1.broke(tag);
  ASSERT_EQ(level1.level(tag), 1);
  // At level 1 the line has to hold for 300 s instead of 85, with the same four good probes in a
  // row.
  EXPECT_EQ(noteRecovery(level1, tag, true), "monitor: p~n1@v4 recovering, needs 300s and 4 good probes in a row");
  clock.advance(30s);
  // At level 0 a failure restarted the recovery; here the time still counts from the first good
  // probe, 30 s ago.
  EXPECT_EQ(noteRecovery(level1, tag, false),
            "monitor: p~n1@v4 one probe failed, recovery goes on (after 30s, last 1 good)");
}

}  // namespace

}  // namespace line_decisions_test
