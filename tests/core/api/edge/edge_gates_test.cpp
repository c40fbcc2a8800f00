// Bans and spacing gates run on the steady clock: wall-clock steps change nothing.
#include <gtest/gtest.h>

#include "app/core/api/edge/edge_bans.h"
#include "app/core/api/edge/edge_spacing_gate.h"
#include "app/core/api/edge/edge_stamp.h"
#include "testing/virtual_clock.h"

namespace edge_gates_test {

using namespace talpex;
using namespace std::chrono_literals;

namespace {

struct GateFixture : ::testing::Test {
  asio::io_context io;
  testkit::VirtualClock clock{io};
};

}  // namespace

TEST_F(GateFixture, BanEndsAfterTenMinutesWhateverTheWallClockDoes) {
  EdgeBans bans(clock);
  EXPECT_TRUE(bans.bannedIds().empty());
  bans.ban("cf-primary");
  clock.advance(5min);
  clock.stepWall(-std::chrono::hours(24 * 2));  // the user sets the clock back two days
  EXPECT_EQ(bans.bannedIds(), (std::set<std::string>{"cf-primary"}));
  clock.advance(5min);
  EXPECT_TRUE(bans.bannedIds().empty()) << "a ban that ends exactly now is over";
  EXPECT_TRUE(bans.empty());

  bans.ban("jump-tls-1", 1min);
  clock.stepWall(std::chrono::hours(24));  // a step forward does not end it early
  EXPECT_EQ(bans.bannedIds().size(), 1u);
}

TEST_F(GateFixture, SpacingGateIsNotSuppressedByAStepBack) {
  EdgeSpacingGate gate(clock, 5min);
  EXPECT_TRUE(gate.tryStart()) << "the first start is always allowed";
  EXPECT_FALSE(gate.tryStart());
  clock.stepWall(-std::chrono::hours(24));
  clock.advance(4min + 59s);
  EXPECT_FALSE(gate.wouldAllow());
  clock.advance(1s);
  EXPECT_TRUE(gate.tryStart());
  clock.stepWall(std::chrono::hours(24));  // nor opened early by a step forward
  EXPECT_FALSE(gate.tryStart());
}

TEST(EdgeStamp, FutureStampsAreNeverRecent) {
  EXPECT_TRUE(edge_stamp::isWithin(1000, 1000, 0));
  EXPECT_TRUE(edge_stamp::isWithin(0, 1000, 1000));
  EXPECT_FALSE(edge_stamp::isWithin(1001, 1000, 1000));
  EXPECT_FALSE(edge_stamp::isBelow(0, 1000, 1000));
  EXPECT_TRUE(edge_stamp::isBelow(1, 1000, 1000));
  EXPECT_FALSE(edge_stamp::isBelow(INT64_MAX, 0, INT64_MAX));
  EXPECT_FALSE(edge_stamp::isWithin(INT64_MIN, INT64_MAX, INT64_MAX)) << "no overflow";
}

}  // namespace edge_gates_test
