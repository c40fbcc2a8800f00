// The home screen's block table: which notice a subscription shows, with its
// key, texts and renewal offer; the first matching row wins.
#include "app/ui/home/home_block_rules.h"

#include <gtest/gtest.h>

#include <chrono>

namespace home_block_rules_test {

using namespace talpex;
using namespace std::chrono_literals;
using Notice = home_block_rules::Notice;
using Kind = Notice::Kind;

namespace {

// Feeds hand-built subscriptions to noticeFor and quotaKey and compares the results with complete
// expected values. The sub helper fills in status, reason, trial and quota flags, and a test adds
// dates where a rule needs them. This fixed instant stands in for the clock, so the expiry case
// gives the same result on any day.
const WallTime kNow{std::chrono::seconds(1'700'000'000)};

// The defaults describe a paid account with no block reason and no quota reached. The expiry and
// reset dates are not set here.
Subscription sub(std::string status, std::optional<std::string> reason = std::nullopt, bool trial = false,
                 bool quota = false) {
  Subscription s;
  s.status = std::move(status);
  s.blockReason = std::move(reason);
  s.package = SubscriptionPackage{"standard", trial};
  s.dailyQuotaExceeded = quota;
  return s;
}

}  // namespace

TEST(HomeBlockRules, TheTableRowByRow) {
  auto expiredByDate = sub("ACTIVE");
  // The status stays ACTIVE and no reason is given, so the date, one minute before kNow, is all
  // that makes this account expired.
  expiredByDate.expireAt = IsoDate{kNow - 1min, true};
  auto quotaWithReset = sub("ACTIVE", "DAILY_QUOTA", false, true);
  // 6,400 seconds after kNow, which is midnight UTC at the start of 2023-11-15, the key expected
  // below.
  quotaWithReset.trafficResetAt = IsoDate{WallTime{std::chrono::seconds(1'700'006'400)}, false};
  struct Case {
    const char* what;
    Subscription subscription;
    Notice notice;
  };
  // Rows that match two rules pin the order: DISABLED beats both the trial flag and an EXPIRED
  // status, and a block reason beats the ACTIVE status. A trial has its own key and texts for
  // expiry and for used-up traffic, and there the traffic notice offers renewal, unlike the one
  // for a paid account. Plain expiry carries no title or message, just the renewal offer.
  const std::vector<Case> cases = {
      {"disabled", sub("ACTIVE", "DISABLED", true),
       Notice{Kind::block, "DISABLED", UiText::of("accountDisabledTitle"), UiText::of("accountDisabledMessage"),
              false}},
      {"disabled wins over expired", sub("EXPIRED", "DISABLED"),
       Notice{Kind::block, "DISABLED", UiText::of("accountDisabledTitle"), UiText::of("accountDisabledMessage"),
              false}},
      {"a trial expired", sub("EXPIRED", std::nullopt, true),
       Notice{Kind::block, "EXPIRED_TRIAL", UiText::of("trialEndedTitle"), UiText::of("trialEndedMessage"), true}},
      {"expired by reason", sub("ACTIVE", "EXPIRED"), Notice{Kind::block, "EXPIRED", std::nullopt, std::nullopt, true}},
      {"expired by date", expiredByDate, Notice{Kind::block, "EXPIRED", std::nullopt, std::nullopt, true}},
      {"a daily quota without a reset time", sub("ACTIVE", "DAILY_QUOTA", false, true),
       Notice{Kind::quota, "unknown_reset_cycle"}},
      {"a daily quota: the reset time in UTC", quotaWithReset, Notice{Kind::quota, "2023-11-15T00:00:00.000Z"}},
      {"the quota flag without its reason is no quota block", sub("ACTIVE", std::nullopt, false, true),
       Notice{Kind::active}},
      {"a trial's traffic used up", sub("ACTIVE", "TRAFFIC_LIMIT", true),
       Notice{Kind::block, "TRAFFIC_LIMIT_TRIAL", UiText::of("trialTrafficUsedUpTitle"),
              UiText::of("trialTrafficUsedUpMessage"), true}},
      {"traffic used up", sub("ACTIVE", "TRAFFIC_LIMIT"),
       Notice{Kind::block, "TRAFFIC_LIMIT", UiText::of("trafficLimitTitle"), UiText::of("trafficLimitMessage"), false}},
      {"active in any letter case", sub("active"), Notice{Kind::active}},
      {"anything else", sub("PENDING"), Notice{Kind::nothing}},
  };
  // Compares the whole notice, so a wrong key or renewal flag fails the row as a wrong kind does.
  for (const auto& c : cases) EXPECT_EQ(home_block_rules::noticeFor(c.subscription, kNow), c.notice) << c.what;
}

// The home screen shows a quota notice once per reset time, so one instant must give one key
// however its offset was written.
TEST(HomeBlockRules, TheQuotaKeyIsTheResetTimeInUtc) {
  auto s = sub("ACTIVE", "DAILY_QUOTA", false, true);
  EXPECT_EQ(home_block_rules::quotaKey(s), "unknown_reset_cycle");
  // Read with an offset, written in UTC.
  s.trafficResetAt = iso_date::parse("2024-03-05T08:00:00+08:00");
  // 08:00 at +08:00 is 00:00 in UTC, and the milliseconds are written even when zero.
  EXPECT_EQ(home_block_rules::quotaKey(s), "2024-03-05T00:00:00.000Z");
}

}  // namespace home_block_rules_test
