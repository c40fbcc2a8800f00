// The health record of one line: blacklist, expiry, ring and telemetry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/features/vpn/health/outbound_health.h"
#include "testing/virtual_clock.h"

namespace outbound_health_test {

using namespace talpex;
using namespace std::chrono_literals;

namespace {

using E = HealthEventType;

// Members are initialised in declaration order, so io, clock and telemetry must stay above h,
// which is built from them.
struct Harness {
  asio::io_context io;
  testkit::VirtualClock clock{io};
  NodeTelemetry telemetry{clock};
  OutboundHealth h{"p~n1@v4", clock, telemetry};
  std::vector<std::string> debug;
  int blacklistCalls = 0;

  // Both callbacks capture this, so a Harness must stay where it was constructed and not be copied
  // or moved.
  Harness() {
    h.console = [this](const std::string& s) { debug.push_back(s); };
    h.onBlacklisted = [this] { ++blacklistCalls; };
  }
  void record(E kind, int times) {
    for (int i = 0; i < times; ++i) h.recordEvent(kind);
  }
  // Null while telemetry has no counter for this line, so the tests assert on it before reading a
  // field.
  const NodeTelemetry::OutboundCounter* counter() const {
    for (const auto& [tag, c] : telemetry.outbounds())
      if (tag == "p~n1@v4") return &c;
    return nullptr;
  }
};

TEST(OutboundHealth, ThreeFailuresInARowBlacklistForFiveMinutes) {
  Harness x;
  x.record(E::timeout, 2);
  x.h.recordEvent(E::success);  // resets the count
  // Four failures so far, but only two since the success. The timeout that follows is the third in
  // a row: different kinds of failure add to the same count.
  x.record(E::handshakeFail, 2);
  EXPECT_FALSE(x.h.isBlacklisted());
  x.h.recordEvent(E::timeout);
  EXPECT_TRUE(x.h.isBlacklisted());
  EXPECT_EQ(x.h.consecutiveFailures(), 0);
  EXPECT_EQ(x.blacklistCalls, 1);
  EXPECT_EQ(x.debug.back(), "HealthMonitor: [p~n1@v4] blacklisted for 5 min");
  // Failures while blacklisted do not blacklist again.
  x.record(E::timeout, 3);
  EXPECT_EQ(x.blacklistCalls, 1);

  // 299 s plus 1 s is exactly the five minutes. The state ends by the clock alone here, without a
  // call to checkExpiry.
  x.clock.advance(299s);
  EXPECT_TRUE(x.h.isBlacklisted());
  x.clock.advance(1s);
  EXPECT_FALSE(x.h.isBlacklisted());
}

TEST(OutboundHealth, SuccessWhileBlacklistedLiftsItAndClearsRing) {
  Harness x;
  x.record(E::timeout, 3);
  ASSERT_TRUE(x.h.isBlacklisted());
  x.h.recordEvent(E::success);
  EXPECT_FALSE(x.h.isBlacklisted());
  EXPECT_FALSE(x.h.blacklistedUntil().has_value());
  EXPECT_TRUE(x.h.recentOutcomes().empty());
  // With the ring emptied the rate is 0.0, so the three old timeouts no longer weigh on the line.
  EXPECT_EQ(x.h.failureRate(), 0.0);
  EXPECT_EQ(x.debug.back(), "HealthMonitor: [p~n1@v4] unblacklisted on success");
}

// The renewal limit is strict: 31 of 100 is above 30 % and renews, exactly 30 of 100 releases.
TEST(OutboundHealth, ExpiryRenewsAtThirtyOneFailedOfHundredReleasesAtThirty) {
  struct Case {
    int failed;
    bool renewed;
  };
  for (const Case c : {Case{31, true}, Case{30, false}}) {
    Harness x;
    // A full ring: successes first (a success would lift the blacklist),
    // then the failures; the first three blacklist the line.
    x.record(E::success, 100 - c.failed);
    // Failures after the third still enter the ring while the line is blacklisted, which is how it
    // reaches 31 or 30. The virtual clock does not move meanwhile, so the expiry stays 300 s away.
    x.record(E::timeout, c.failed);
    ASSERT_TRUE(x.h.isBlacklisted());
    ASSERT_EQ(x.h.recentOutcomes().size(), 100u);
    ASSERT_EQ(x.h.recentFailures(), c.failed);
    x.clock.advance(299s);
    x.h.checkExpiry();  // not yet due
    ASSERT_EQ(x.blacklistCalls, 1);
    x.clock.advance(1s);  // the instant of expiry counts as expired
    x.h.checkExpiry();
    EXPECT_EQ(x.h.isBlacklisted(), c.renewed) << c.failed;
    EXPECT_EQ(x.debug.back(),
              c.renewed ? "HealthMonitor: [p~n1@v4] blacklist renewed" : "HealthMonitor: [p~n1@v4] blacklist expired")
        << c.failed;
    EXPECT_EQ(x.blacklistCalls, c.renewed ? 2 : 1);
    if (c.renewed) {
      // The renewed term runs a full 300 s from the moment of the check, and renewal also calls
      // onBlacklisted a second time.
      EXPECT_EQ(*x.h.blacklistedUntil(), x.clock.steadyNow() + 300s);
    }
  }
}

TEST(OutboundHealth, RingHoldsLastHundredAndBucketsReachTelemetry) {
  Harness x;
  x.h.recordEvent(E::timeout);
  x.record(E::success, 99);
  ASSERT_EQ(x.h.recentOutcomes().size(), 100u);
  EXPECT_EQ(x.h.recentFailures(), 1);
  EXPECT_DOUBLE_EQ(x.h.failureRate(), 0.01);
  x.h.recordEvent(E::success);  // the 101st drops the oldest, the failure
  EXPECT_EQ(x.h.recentOutcomes().size(), 100u);
  EXPECT_EQ(x.h.recentFailures(), 0);

  x.h.recordEvent(E::handshakeFail);
  x.h.recordEvent(E::rst);
  const auto* c = x.counter();
  ASSERT_NE(c, nullptr);
  // Telemetry counts are cumulative, unlike the ring: 99 + 1 successes, and the timeout remains
  // although the ring has dropped it. handshakeFail and rst share the fastFail bucket.
  EXPECT_EQ(c->success, 100);
  EXPECT_EQ(c->timeout, 1);
  EXPECT_EQ(c->fastFail, 2);

  EXPECT_EQ(health_event_type::toString(E::handshakeFail), "HealthEventType.handshakeFail");
  EXPECT_EQ(health_event_type::toString(E::rst), "HealthEventType.rst");
}

TEST(OutboundHealth, BlacklistCountsInTelemetryAndResetClearsAll) {
  Harness x;
  x.record(E::timeout, 3);
  ASSERT_NE(x.counter(), nullptr);
  EXPECT_EQ(x.counter()->blacklistCount, 1);
  // Reset lifts the blacklist at once, with neither a success nor the five minutes passing.
  x.h.reset();
  EXPECT_FALSE(x.h.isBlacklisted());
  EXPECT_TRUE(x.h.recentOutcomes().empty());
  EXPECT_EQ(x.h.consecutiveFailures(), 0);
}

}  // namespace

}  // namespace outbound_health_test
