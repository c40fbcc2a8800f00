// When a broken line counts as stable again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/features/vpn/health/line_recovery.h"
#include "testing/virtual_clock.h"

namespace line_recovery_test {

using namespace talpex;
using namespace std::chrono_literals;

namespace {

const std::string kTag = "p~n1@v4";

struct Harness {
  asio::io_context io;
  testkit::VirtualClock clock{io};
  LineRecovery r{clock};

  // Feeds outcomes 30 s apart (the first now); answers the index of the
  // outcome that made the line stable, or -1.
  int feed(const std::vector<bool>& outcomes) {
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      if (i > 0) clock.advance(30s);
      if (r.probed(kTag, outcomes[i])) return static_cast<int>(i);
    }
    return -1;
  }
  // Breaks the line, recovers it with good probes 30 s apart, and answers
  // how many probes that took.
  int breakAndRecover() {
    r.broke(kTag);
    for (int i = 1; i <= 200; ++i) {
      if (r.probed(kTag, true)) return i;
      clock.advance(30s);
    }
    return -1;
  }
};

TEST(LineRecovery, LevelZeroStableOnFourthGoodProbeNinetySecondsAfterFirst) {
  Harness h;
  h.r.broke(kTag);
  EXPECT_TRUE(h.r.isUnstable(kTag));
  EXPECT_EQ(h.r.hold(kTag), 85s);
  EXPECT_EQ(h.feed({true, true, true, true}), 3);
  EXPECT_FALSE(h.r.isUnstable(kTag));
  // A stable line takes no more outcomes.
  EXPECT_FALSE(h.r.probed(kTag, true));
}

TEST(LineRecovery, LevelZeroFailureRestartsRecovery) {
  Harness h;
  h.r.broke(kTag);
  EXPECT_EQ(h.feed({true, true, true}), -1);
  h.clock.advance(30s);
  EXPECT_FALSE(h.r.probed(kTag, false));
  EXPECT_FALSE(h.r.progress(kTag).recovering);
  // Three more good probes are not enough; the fourth new one is.
  h.clock.advance(30s);
  EXPECT_EQ(h.feed({true, true, true, true}), 3);
}

TEST(LineRecovery, LevelOneToleratesOneFailureButNotTwo) {
  Harness h;
  // Stable, then broken again 100 s later: level 1.
  EXPECT_EQ(h.breakAndRecover(), 4);
  h.clock.advance(100s);
  h.r.broke(kTag);
  ASSERT_EQ(h.r.level(kTag), 1);
  EXPECT_EQ(h.r.hold(kTag), 300s);

  // good x3, one failure, then good: recovery start kept from t=0, so the
  // first probe ending a run of 4 over >= 85 s once 300 s have passed wins.
  const SteadyTime start = h.clock.steadyNow();
  std::vector<bool> outcomes{true, true, true, false};
  outcomes.resize(20, true);
  const int stableAt = h.feed(outcomes);
  ASSERT_GE(stableAt, 0);
  EXPECT_EQ(h.clock.steadyNow() - start, 300s);
  EXPECT_FALSE(h.r.isUnstable(kTag));

  // Two failures in a row start over.
  h.clock.advance(100s);
  h.r.broke(kTag);
  EXPECT_EQ(h.feed({true, true, false}), -1);
  EXPECT_TRUE(h.r.progress(kTag).recovering);
  h.clock.advance(30s);
  h.r.probed(kTag, false);
  EXPECT_FALSE(h.r.progress(kTag).recovering);
}

TEST(LineRecovery, FlapLevelFollowsTimeSinceStable) {
  struct Case {
    Duration stableFor;
    int levelBefore;  // level the line is broken at before this step
    int expected;
  };
  // Each step: recover, stay stable for stableFor, break again.
  const std::vector<Case> steps{
      {100s, 0, 1},  // within 300 s: +1
      {100s, 1, 2},  // again: level 2 (hold 600 s)
      {500s, 2, 2},  // between 300 and 900 s: kept
      {900s, 2, 0},  // 900 s or more: back to 0
  };
  Harness h;
  h.r.broke(kTag);
  for (const Case& c : steps) {
    ASSERT_EQ(h.r.level(kTag), c.levelBefore);
    while (!h.r.probed(kTag, true)) h.clock.advance(30s);
    h.clock.advance(c.stableFor);
    h.r.broke(kTag);
    EXPECT_EQ(h.r.level(kTag), c.expected) << "stable for " << c.stableFor.count();
  }
}

TEST(LineRecovery, HoldByLevel) {
  const std::vector<std::pair<int, Duration>> table{{0, 85s},   {1, 300s},  {2, 600s},  {3, 1200s},
                                                    {4, 1800s}, {5, 1800s}, {40, 1800s}};
  for (const auto& [level, hold] : table) EXPECT_EQ(LineRecovery::holdForLevel(level), hold) << level;
}

TEST(LineRecovery, ConfirmedOnlyAtLevelZeroSettleAtAny) {
  Harness h;
  h.r.confirmed("unknown");
  h.r.settle("unknown");
  EXPECT_FALSE(h.r.isUnstable("unknown"));
  EXPECT_EQ(h.r.level("unknown"), 0);
  EXPECT_EQ(h.r.progress("unknown").good, 0);

  h.r.broke(kTag);
  h.r.confirmed(kTag);
  EXPECT_FALSE(h.r.isUnstable(kTag));

  h.clock.advance(100s);
  h.r.broke(kTag);
  ASSERT_EQ(h.r.level(kTag), 1);
  h.r.confirmed(kTag);
  EXPECT_TRUE(h.r.isUnstable(kTag));
  h.r.settle(kTag);
  EXPECT_FALSE(h.r.isUnstable(kTag));
}

TEST(LineRecovery, BrokeWhileUnstableKeepsLevelRestartsRecovery) {
  Harness h;
  h.r.broke(kTag);
  h.r.settle(kTag);
  h.clock.advance(10s);
  h.r.broke(kTag);
  ASSERT_EQ(h.r.level(kTag), 1);
  h.feed({true, true});
  EXPECT_EQ(h.r.progress(kTag).good, 2);
  EXPECT_EQ(h.r.progress(kTag).elapsed, 30s);
  h.clock.advance(1000s);
  h.r.broke(kTag);
  EXPECT_EQ(h.r.level(kTag), 1);
  const auto p = h.r.progress(kTag);
  EXPECT_FALSE(p.recovering);
  EXPECT_EQ(p.good, 0);
  EXPECT_EQ(p.elapsed, Duration::zero());

  h.r.clear();
  EXPECT_FALSE(h.r.isUnstable(kTag));
}

}  // namespace

}  // namespace line_recovery_test
