// Edge dial counters, the reporting window and the report form of one channel.
#include <gtest/gtest.h>

#include "app/core/api/edge/edge_telemetry.h"
#include "testing/virtual_clock.h"

namespace edge_telemetry_test {

using namespace talpex;
using namespace std::chrono_literals;

namespace {

// Exercises the dial counters that gather per-channel outcomes and failovers until a snapshot
// hands them over and starts a new window. Window length comes from the virtual steady clock, so
// tests move time by hand and can also step the wall clock to show it has no effect. A separate
// log of recent attempts is capped at fifty and is not cleared by a snapshot.
struct TelemetryFixture : ::testing::Test {
  asio::io_context io;
  testkit::VirtualClock clock{io};
  EdgeTelemetry telemetry{clock};
};

}  // namespace

TEST_F(TelemetryFixture, CountsPerChannelInFirstSeenOrder) {
  EXPECT_FALSE(telemetry.hasData());
  telemetry.record("jump-tls-1", 120, EdgeOutcome::tcpFail, "front1.test");
  telemetry.record("cf-primary", 80, EdgeOutcome::success, "api.test");
  telemetry.record("jump-tls-1", 300, EdgeOutcome::timeout, "front1.test");
  telemetry.record("jump-tls-1", 90, EdgeOutcome::success, "front1.test");
  // Moves one count from success to httpFail: attempts stay at 3, successes go from 1 to 0 and
  // failures from 2 to 3.
  telemetry.recordEdgeRejection("jump-tls-1");  // its success was a CDN page
  // Creates the channel's entry, but its success count must stay at 0 and not turn negative.
  telemetry.recordEdgeRejection("cf-anycast");  // nothing counted yet
  telemetry.recordFailover();
  telemetry.recordFailover();
  EXPECT_TRUE(telemetry.hasData());

  clock.advance(30min);
  auto snapshot = telemetry.snapshotAndReset();
  EXPECT_EQ(snapshot.windowSeconds, 1800);
  EXPECT_EQ(snapshot.failovers, 2);
  ASSERT_EQ(snapshot.channels.size(), 3u);
  EXPECT_EQ(snapshot.channels[0].toReportJson().dump(),
            R"({"id":"jump-tls-1","attempts":3,"successes":0,"failures":3,"byOutcome":{"success":0,)"
            R"("tcpFail":1,"tlsFail":0,"timeout":1,"canceled":0,"other":0,"httpFail":1}})");
  EXPECT_EQ(snapshot.channels[1].id, "cf-primary");
  EXPECT_EQ(snapshot.channels[1].successes, 1);
  EXPECT_EQ(snapshot.channels[2].id, "cf-anycast");
  EXPECT_EQ(snapshot.channels[2].byOutcome.httpFail, 1);
  EXPECT_EQ(snapshot.channels[2].byOutcome.success, 0);

  EXPECT_FALSE(telemetry.hasData());
  EXPECT_EQ(telemetry.failovers(), 0);
  // Four record calls were made; the two rejections add no attempts to the log.
  EXPECT_EQ(telemetry.recentAttempts().size(), 4u) << "the attempt log survives a reset";
}

TEST_F(TelemetryFixture, WindowIsRoundedAndClamped) {
  EXPECT_EQ(telemetry.snapshotAndReset().windowSeconds, 1) << "right after the start";
  // Each snapshot restarts the window, so these steps do not add up: 1.499 s rounds to 1 and the
  // following 2.5 s to 3.
  clock.advance(1499ms);
  EXPECT_EQ(telemetry.snapshotAndReset().windowSeconds, 1);
  clock.advance(2500ms);
  EXPECT_EQ(telemetry.snapshotAndReset().windowSeconds, 3) << "halves round away from zero";
  // Eight days are 691200 s, which is cut to the limit of seven days.
  clock.advance(std::chrono::hours(24 * 8));
  EXPECT_EQ(telemetry.snapshotAndReset().windowSeconds, 604800);
}

TEST_F(TelemetryFixture, WindowIgnoresWallClockSteps) {
  clock.advance(10min);
  clock.stepWall(-std::chrono::hours(24 * 3));
  EXPECT_EQ(telemetry.snapshotAndReset().windowSeconds, 600);
  clock.stepWall(std::chrono::hours(24 * 30));
  clock.advance(1min);
  EXPECT_EQ(telemetry.snapshotAndReset().windowSeconds, 60);
}

TEST_F(TelemetryFixture, KeepsTheLastFiftyAttempts) {
  // The 51st entry pushes out c0, leaving c1 to c50.
  for (int i = 0; i < 51; ++i) telemetry.record("c" + std::to_string(i), i, EdgeOutcome::other, "sni");
  ASSERT_EQ(telemetry.recentAttempts().size(), 50u);
  EXPECT_EQ(telemetry.recentAttempts().front().channelId, "c1");
  EXPECT_EQ(telemetry.recentAttempts().back().latencyMs, 50);
}

TEST(EdgeOutcome, Names) {
  EXPECT_EQ(toString(EdgeOutcome::tlsFail), "EdgeOutcome.tlsFail");
  EXPECT_EQ(edgeOutcomeName(EdgeOutcome::httpFail), "httpFail");
}

}  // namespace edge_telemetry_test
