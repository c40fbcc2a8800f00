/*
 * Checks how TrafficUsage turns the text counts of a Subscription into a fraction, a level, a unit
 * and display texts. The helper fills only the two counts and the block reason, and the tests pass
 * the result to fromSubscription, which comes back empty when a count cannot be parsed. The main
 * test walks a table whose byte counts are mostly built from the two unit constants, so that rows
 * can sit exactly on a boundary or one byte beside it.
 */
#include "app/features/subscription/data/traffic_usage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace talpex {
namespace traffic_usage_test {
namespace {

constexpr std::int64_t MB = TrafficUsage::bytesPerMb;
constexpr std::int64_t GB = TrafficUsage::bytesPerGb;

Subscription counts(const std::string& used, const std::string& limit, std::optional<std::string> block = {}) {
  Subscription s;
  s.usedTrafficBytes = used;
  s.trafficLimitBytes = limit;
  s.blockReason = std::move(block);
  return s;
}

TEST(TrafficUsageTest, CountsThatAreNoWholeNumbersGiveNoUsage) {
  // The two long numbers lie one past either end of the signed 64-bit range, and the last text
  // writes twelve in Arabic-Indic digits, which must not pass as ASCII ones.
  for (const char* text : {"1e9", "12a", "", " 12", "12 ", "1.0", "0x10", "+", "-", "+-1", "--1", "9223372036854775808",
                           "-9223372036854775809", "١٢"}) {
    // The other count is a valid 0 in both calls, so a refusal can only come from the text under
    // test.
    EXPECT_FALSE(TrafficUsage::fromSubscription(counts(text, "0"))) << text;
    EXPECT_FALSE(TrafficUsage::fromSubscription(counts("0", text))) << text;
  }
  // A sign, leading zeros and both exact ends of the 64-bit range still parse.
  for (const char* text : {"+5", "-5", "007", "9223372036854775807", "-9223372036854775808"}) {
    EXPECT_TRUE(TrafficUsage::fromSubscription(counts(text, text))) << text;
  }
}

TEST(TrafficUsageTest, FractionLevelUnitAndTexts) {
  struct Case {
    std::string used, limit;
    std::optional<std::string> block;
    double fraction;
    TrafficUsageLevel level;
    std::string unit, usedText;
    // Empty for an unlimited plan, which a limit of 0 or -1 gives.
    std::optional<std::string> limitText;
  };
  using L = TrafficUsageLevel;
  const auto n = [](std::int64_t v) { return std::to_string(v); };
  // 0.8 of a GB is 858993459.2 bytes, so 858993459 is still normal and 858993460 is the warning.
  // GB texts are cut to one decimal, hence 0.7 for the first of these, while MB texts round to
  // whole numbers: 1.5 MB reads 2 and one byte less reads 1.
  const std::vector<Case> cases = {
      // unlimited: the used count decides the unit
      {"0", "0", {}, 0.0, L::normal, "MB", "0", std::nullopt},
      {n(2 * GB), "-1", {}, 0.0, L::normal, "GB", "2", std::nullopt},
      {n(100 * MB), "0", "TRAFFIC_LIMIT", 0.0, L::exhausted, "MB", "100", std::nullopt},
      {"-5", "0", {}, 0.0, L::normal, "MB", "0", std::nullopt},
      // the warning threshold, decided exactly
      {"858993459", n(GB), {}, 858993459.0 / GB, L::normal, "GB", "0.7", "1 GB"},
      {"858993460", n(GB), {}, 858993460.0 / GB, L::warning, "GB", "0.8", "1 GB"},
      {n(GB), n(GB), {}, 1.0, L::exhausted, "GB", "1", "1 GB"},
      // above the limit, or blocked below it, the limit is shown as used
      {n(2 * GB + 5), n(2 * GB), {}, 1.0, L::exhausted, "GB", "2", "2 GB"},
      {n(10 * MB), n(100 * MB), "TRAFFIC_LIMIT", 1.0, L::exhausted, "MB", "100", "100 MB"},
      {n(10 * MB), n(100 * MB), "DAILY_QUOTA", 0.1, L::normal, "MB", "10", "100 MB"},  // not exceeded: no block
      // renderings
      {"0", n(2 * GB + 1), {}, 0.0, L::normal, "GB", "0", "2.0 GB"},  // 0 is a whole number of GB
      {"1", "1610612736", {}, 1.0 / 1610612736, L::normal, "GB", "0.0", "1.5 GB"},
      {"0", "524288000", {}, 0.0, L::normal, "MB", "0", "500 MB"},
      {n(100 * MB), n(10 * GB), {}, 0.009765625, L::normal, "GB", "0.0", "10 GB"},
      {n(MB + MB / 2), n(100 * MB), {}, 0.015, L::normal, "MB", "2", "100 MB"},
      {n(MB + MB / 2 - 1), n(100 * MB), {}, (MB + MB / 2 - 1) / (100.0 * MB), L::normal, "MB", "1", "100 MB"},
      {n(GB - 1), "0", {}, 0.0, L::normal, "MB", "1024", std::nullopt},
      {"0", "9223372036854775807", {}, 0.0, L::normal, "GB", "0", "8589934591.9 GB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.used + " of " + c.limit);
    const auto usage = TrafficUsage::fromSubscription(counts(c.used, c.limit, c.block));
    ASSERT_TRUE(usage);
    EXPECT_DOUBLE_EQ(usage->fraction(), c.fraction);
    EXPECT_EQ(usage->level(), c.level);
    EXPECT_EQ(usage->unit(), c.unit);
    EXPECT_EQ(usage->usedText(), c.usedText);
    EXPECT_EQ(usage->limitText(), c.limitText);
  }
}

TEST(TrafficUsageTest, CarriesTheResetAndBlockFactsOfTheSubscription) {
  auto s = counts("-7", "0", "TRAFFIC_LIMIT");
  s.trafficLimitStrategy = "Day";
  s.trafficResetAt = IsoDate{WallTime(std::chrono::seconds(1'780'000'000)), true};
  const auto usage = TrafficUsage::fromSubscription(s);
  ASSERT_TRUE(usage);
  // The used count of -7 is clamped to 0, and the limit of 0 becomes no limit at all.
  EXPECT_EQ(usage->usedBytes(), 0);
  EXPECT_EQ(usage->limitBytes(), std::nullopt);
  EXPECT_TRUE(usage->resetsDaily());
  EXPECT_EQ(usage->resetAt(), s.trafficResetAt);
  EXPECT_TRUE(usage->blocked());
  EXPECT_EQ(traffic_usage::toString(TrafficUsageLevel::warning), "TrafficUsageLevel.warning");
  EXPECT_EQ(traffic_usage::toString(TrafficUsageLevel::exhausted), "TrafficUsageLevel.exhausted");
}

}  // namespace
}  // namespace traffic_usage_test
}  // namespace talpex
