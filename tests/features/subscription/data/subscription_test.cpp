/*
 * Checks how a subscription answer is read from JSON and what is then concluded from it. Reading
 * comes first: missing values take defaults, some fields accept several forms, and a wrong type in
 * a strict field rejects the whole answer. The predicates and remaining times are then computed
 * from the fields and a moment passed in by the caller, so no test depends on the real clock. The
 * last step is the decision whether a VPN start is allowed, which combines the block rules with
 * whether a subscription is there and whether its load failed.
 */
#include "app/features/subscription/data/subscription.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/iso_date.h"

namespace talpex {
namespace subscription_test {
namespace {

using namespace std::chrono_literals;

// A fixed moment shared by the tests; expiry dates are written relative to it, so results stay the
// same whenever the tests run.
const WallTime now = iso_date::parse("2026-06-01T00:00:00Z")->time;

std::string at(Duration fromNow) { return iso_date::format(IsoDate{now + fromNow, true}); }

TEST(SubscriptionTest, AnEmptyAnswerTakesTheDefaultsAndAllowsAStart) {
  const auto s = Subscription::fromJson(Json::object());
  EXPECT_EQ(s.trafficLimitBytes, "0");
  EXPECT_EQ(s.usedTrafficBytes, "0");
  EXPECT_EQ(s.status, "UNKNOWN");
  EXPECT_EQ(s.trafficLimitStrategy, "NO_RESET");
  // Each operand is true when its optional holds a value, so a single field that is filled in by
  // mistake fails the line.
  EXPECT_FALSE(s.blockReason || s.package || s.expireAt || s.control || s.deviceLimit);
  EXPECT_FALSE(s.isActive(now));
  EXPECT_FALSE(s.isExpired(now));
  EXPECT_FALSE(s.isConnectionBlocked(now));
  // An unknown status is not active, yet a start is allowed: the decision asks whether something
  // blocks the connection, not whether the status is ACTIVE.
  EXPECT_TRUE(subscription::canStartVpnWithSubscription(&s, false, now));
}

TEST(SubscriptionTest, ReadsTextFormsAndLenientValues) {
  const auto s = Subscription::fromJson(Json::parse(R"({
    "trafficLimitBytes": 1073741824, "usedTrafficBytes": 1.5e3, "blockReason": {"a": [1, "b"]},
    "trafficLimitStrategy": true, "subscriptionSource": null, "storeProductId": 7,
    "pendingStoreProductId": [1], "expireAt": "not a date", "trafficResetAt": 20260702,
    "dailyQuotaExceeded": "true", "deviceCount": 3.9, "hoursRemaining": -2.5, "deviceLimit": 5,
    "daysRemaining": -1, "autoRenewEnabled": false, "package": {"uuid": "u", "name": "Pro"},
    "control": {"nodesVersion": 6}
  })"));
  EXPECT_EQ(s.trafficLimitBytes, "1073741824");
  // Non-text values are kept in their JSON text form. The number 1.5e3 is a floating-point value,
  // hence "1500.0" with its decimal, and the object in blockReason becomes compact JSON.
  EXPECT_EQ(s.usedTrafficBytes, "1500.0");
  EXPECT_EQ(s.blockReason, R"({"a":[1,"b"]})");
  EXPECT_EQ(s.trafficLimitStrategy, "true");
  EXPECT_EQ(s.subscriptionSource, std::nullopt);
  EXPECT_EQ(s.storeProductId, "7");
  EXPECT_EQ(s.expireAt, std::nullopt);
  ASSERT_TRUE(s.trafficResetAt);  // the number's text reads as YYYYMMDD
  EXPECT_EQ(iso_date::format(*s.trafficResetAt).substr(0, 10), "2026-07-02");
  EXPECT_FALSE(s.dailyQuotaExceeded);  // only the JSON value true counts
  // Both 3.9 and -2.5 are cut toward zero, giving 3 and -2.
  EXPECT_EQ(s.deviceCount, 3);
  EXPECT_EQ(s.hoursRemaining, -2);
  EXPECT_EQ(s.deviceLimit, 5);
  EXPECT_EQ(s.daysRemaining, -1);
  ASSERT_TRUE(s.package);
  // The package in the answer names no type and no trial flag, so these are its defaults.
  EXPECT_EQ(s.package->type, "standard");
  EXPECT_FALSE(s.package->isTrial);
  EXPECT_EQ(s.control, (Json{{"nodesVersion", 6}}));
}

TEST(SubscriptionTest, AControlBlockThatIsNoObjectIsDropped) {
  // Unlike a package of the wrong type, a control block that is a list, number, text or null does
  // not fail the read.
  for (const char* control : {"[1]", "5", R"("x")", "null"}) {
    const auto s = Subscription::fromJson(Json{{"control", Json::parse(control)}});
    EXPECT_EQ(s.control, std::nullopt) << control;
  }
}

TEST(SubscriptionTest, AValueOfTheWrongTypeFailsTheWholeRead) {
  // Strictness differs by field. deviceLimit rejects 3.0 although deviceCount above accepts 3.9,
  // and expireAt rejects a number although trafficResetAt takes one through its text.
  const std::vector<const char*> answers = {
      R"({"status": 1})",
      R"({"expireAt": 1767225600})",
      R"({"deviceLimit": 3.0})",
      R"({"daysRemaining": "3"})",
      R"({"hoursRemaining": "3"})",
      R"({"deviceCount": true})",
      R"({"package": "trial"})",
      R"({"package": {"isTrial": "yes"}})",
      R"({"package": {"type": 1}})",
      R"({"package": {"uuid": 1}})",
      R"({"package": {"name": false}})",
      R"({"autoRenewEnabled": "yes"})",
      R"([])",
  };
  for (const char* answer : answers) {
    EXPECT_THROW(Subscription::fromJson(Json::parse(answer)), TypeError) << answer;
  }
  // These values are numbers, so the type is right, but they do not fit: 18446744073709551615 is
  // the largest unsigned 64-bit value, above the signed range. Callers must expect RangeError as
  // well as TypeError.
  EXPECT_THROW(Subscription::fromJson(Json::parse(R"({"deviceCount": 1e300})")), RangeError);
  EXPECT_THROW(Subscription::fromJson(Json::parse(R"({"deviceLimit": 18446744073709551615})")), RangeError);
}

TEST(SubscriptionTest, PredicatesFollowStatusExpiryAndBlockReason) {
  struct Case {
    std::string json;
    bool active, expired, blockedAsExpired, disabled, trafficLimited, trialLimited, dailyQuota, trafficBlocked,
        connectionBlocked;
  };
  const std::string future = at(30 * 24h), past = at(-24h);
  // Status is compared in any case, block reasons only in capitals, so "traffic_limit" blocks
  // nothing. A past expiry overrides an active status. With status ACTIVE and blockReason EXPIRED
  // the subscription counts as active and not expired, but the connection is still blocked. The
  // daily quota blocks only when the reason and the flag agree; either one alone has no effect.
  const std::vector<Case> cases = {
      {R"({"status": "active", "expireAt": ")" + future + "\"}", true, false, false, false, false, false, false, false,
       false},
      {R"({"status": "active", "expireAt": ")" + past + "\"}", false, true, true, false, false, false, false, false,
       true},
      {R"({"status": "Expired"})", false, true, true, false, false, false, false, false, true},
      {R"({"status": "ACTIVE", "blockReason": "EXPIRED"})", true, false, true, false, false, false, false, false, true},
      {R"({"blockReason": "traffic_limit"})", false, false, false, false, false, false, false, false, false},
      {R"({"blockReason": "TRAFFIC_LIMIT"})", false, false, false, false, true, false, false, true, true},
      {R"({"blockReason": "TRAFFIC_LIMIT", "package": {"isTrial": true}})", false, false, false, false, true, true,
       false, true, true},
      {R"({"blockReason": "TRAFFIC_LIMIT", "package": {"isTrial": false}})", false, false, false, false, true, false,
       false, true, true},
      {R"({"blockReason": "DAILY_QUOTA", "dailyQuotaExceeded": false})", false, false, false, false, false, false,
       false, false, false},
      {R"({"blockReason": "DAILY_QUOTA", "dailyQuotaExceeded": true})", false, false, false, false, false, false, true,
       true, true},
      {R"({"dailyQuotaExceeded": true})", false, false, false, false, false, false, false, false, false},
      {R"({"blockReason": "DISABLED"})", false, false, false, true, false, false, false, false, true},
      {R"({"blockReason": "disabled"})", false, false, false, false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    const auto s = Subscription::fromJson(Json::parse(c.json));
    SCOPED_TRACE(c.json);
    EXPECT_EQ(s.isActive(now), c.active);
    EXPECT_EQ(s.isExpired(now), c.expired);
    EXPECT_EQ(s.isBlockedAsExpired(now), c.blockedAsExpired);
    EXPECT_EQ(s.isDisabled(), c.disabled);
    EXPECT_EQ(s.isTrafficLimited(), c.trafficLimited);
    EXPECT_EQ(s.isTrialTrafficLimited(), c.trialLimited);
    EXPECT_EQ(s.isDailyQuotaBlocked(), c.dailyQuota);
    EXPECT_EQ(s.isTrafficBlocked(), c.trafficBlocked);
    EXPECT_EQ(s.isConnectionBlocked(now), c.connectionBlocked);
    // With a subscription present and no failed load, the start decision is exactly the opposite
    // of the connection block.
    EXPECT_EQ(subscription::canStartVpnWithSubscription(&s, false, now), !c.connectionBlocked);
  }
}

TEST(SubscriptionTest, TheDailyStrategyIsReadInAnyCase) {
  EXPECT_TRUE(Subscription::fromJson(Json{{"trafficLimitStrategy", "day"}}).resetsDaily());
  EXPECT_FALSE(Subscription::fromJson(Json{{"trafficLimitStrategy", "MONTH"}}).resetsDaily());
  EXPECT_FALSE(Subscription::fromJson(Json::object()).resetsDaily());
}

TEST(SubscriptionTest, RemainingDaysAndHoursWithinTheDay) {
  struct Case {
    std::optional<Duration> expiresIn;
    std::optional<std::int64_t> daysField, hoursField;
    std::optional<std::int64_t> days, hours;
  };
  // Days are whole days cut toward zero, and a daysRemaining field wins over the expiry. Hours are
  // rounded up and given only from 1 to 24: 90 minutes give 2, one second gives 1, exactly 24
  // hours give 24, and 30 hours give none. An hoursRemaining field replaces the computed hours but
  // obeys the same range, so 0 and 25 give none.
  const std::vector<Case> cases = {
      {std::nullopt, 7, 5, 7, std::nullopt},  // no expiry: no hours, whatever the field says
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {-36h, std::nullopt, std::nullopt, -1, std::nullopt},  // ended: cut toward zero, no hours
      {90min, std::nullopt, std::nullopt, 0, 2},
      {1s, std::nullopt, std::nullopt, 0, 1},
      {0s, std::nullopt, std::nullopt, 0, std::nullopt},  // expiring this instant: not expired, 0 hours
      {24h, std::nullopt, std::nullopt, 1, 24},
      {30h, std::nullopt, std::nullopt, 1, std::nullopt},
      {10h, 3, 0, 3, std::nullopt},
      {10h, std::nullopt, 24, 0, 24},
      {10h, std::nullopt, 25, 0, std::nullopt},
      {47h + 59min, std::nullopt, std::nullopt, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    Json json = Json::object();
    // Absent fields are left out of the JSON, so the computed values are tested apart from the
    // ones the backend supplies.
    if (c.expiresIn) json["expireAt"] = at(*c.expiresIn);
    if (c.daysField) json["daysRemaining"] = *c.daysField;
    if (c.hoursField) json["hoursRemaining"] = *c.hoursField;
    const auto s = Subscription::fromJson(json);
    SCOPED_TRACE(json.dump());
    EXPECT_EQ(s.remainingDays(now), c.days);
    EXPECT_EQ(s.remainingHoursWithinDay(now), c.hours);
  }
}

TEST(SubscriptionTest, RemainingTimeCountsWholeSecondsBetweenThePointsNotBetweenTheirSeconds) {
  // Now has a fraction; the expiry's fraction is below it.
  const WallTime later = now + 500ms;
  struct Case {
    Duration expiresIn;  // from `later`
    std::optional<std::int64_t> days, hours;
  };
  // Cutting each point to seconds first would go wrong. In the first case the expiry lies 3601.2 s
  // after `now` and `later` lies 0.5 s after it; cut separately they differ by 3601 s, which
  // rounds up to two hours. The real difference of 3600.7 s is cut to 3600 s, which is one hour.
  const std::vector<Case> cases = {
      {3600s + 700ms, 0, 1},              // 3,600.7 s: one hour, not two
      {24h - 300ms, 0, 24},               // 86,399.7 s: no whole day yet
      {-(24h - 300ms), 0, std::nullopt},  // ended 86,399.7 s ago: cut toward zero
      {-(24h + 300ms), -1, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto s = Subscription::fromJson(Json{{"expireAt", iso_date::format(IsoDate{later + c.expiresIn, true})}});
    SCOPED_TRACE(iso_date::format(*s.expireAt));
    EXPECT_EQ(s.remainingDays(later), c.days);
    EXPECT_EQ(s.remainingHoursWithinDay(later), c.hours);
  }
  // The clock's two ends are far apart, but not too far to count.
  const auto far = Subscription::fromJson(Json{{"expireAt", "9999-01-01T00:00:00Z"}});
  // The expected value takes the year 9999 expiry as the clock's maximum. With signed 64-bit
  // nanosecond ticks each end lies about 9223372036.85 s from zero; the two fractions add up to
  // one more whole second, hence the `+ 1`. That makes 18446744073 s, or 213503 days, a distance
  // too large for a signed nanosecond count.
  const std::int64_t span = std::chrono::duration_cast<std::chrono::seconds>(WallTime::max() - WallTime{}).count();
  EXPECT_EQ(far.remainingDays(WallTime::min()), (2 * span + 1) / 86400);
}

TEST(SubscriptionTest, NoStartAfterAFailedLoadOrWithoutASubscription) {
  const auto open = Subscription::fromJson(Json{{"status", "ACTIVE"}});
  const auto blocked = Subscription::fromJson(Json{{"blockReason", "DISABLED"}});
  // The pointer may be null, meaning no subscription, and this refuses the start.
  EXPECT_FALSE(subscription::canStartVpnWithSubscription(nullptr, false, now));
  // The second argument reports a failed load and refuses the start even though the subscription
  // at hand would allow it, as the last check shows.
  EXPECT_FALSE(subscription::canStartVpnWithSubscription(&open, true, now));
  EXPECT_FALSE(subscription::canStartVpnWithSubscription(&blocked, false, now));
  EXPECT_TRUE(subscription::canStartVpnWithSubscription(&open, false, now));
}

}  // namespace
}  // namespace subscription_test
}  // namespace talpex
