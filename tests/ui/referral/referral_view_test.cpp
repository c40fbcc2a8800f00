// The referral screen's free routines as tables: the record states, the
// reward badge and the records' dates.
#include "app/ui/referral/referral_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace referral_view_test {

using namespace talpex;

// The whole string has to match, with case and spaces counted: "rewarded" and " PENDING" both fall
// to the invalid key. That key shares 0xFF94A3B8 with PENDING, so for those two only the label
// tells the states apart.
TEST(ReferralViewTest, StatesMatchExactlyInUpperCaseAndAnythingElseIsInvalidInGrey) {
  struct Case {
    std::string status;
    const char* key;
    std::uint32_t colour;
  };
  const std::vector<Case> cases{
      {"REWARDED", "referralStatusRewarded", 0xFF10B981}, {"PENDING", "referralStatusPending", 0xFF94A3B8},
      {"CAPPED", "referralStatusCapped", 0xFFF59E0B},     {"REVOKED", "referralStatusRevoked", 0xFFFF7675},
      {"rewarded", "referralStatusInvalid", 0xFF94A3B8},  {"", "referralStatusInvalid", 0xFF94A3B8},
      {" PENDING", "referralStatusInvalid", 0xFF94A3B8},  {"EXPIRED", "referralStatusInvalid", 0xFF94A3B8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(referral_view::statusChip(c.status), (ReferralStatusChip{UiText::of(c.key), c.colour})) << c.status;
  }
}

TEST(ReferralViewTest, OnlyARewardedRecordWithDaysHasABadge) {
  struct Case {
    std::string status;
    std::int64_t days;
    bool badge;
  };
  // Both conditions must hold: REWARDED with 0 or -3 days has no badge, and neither have 7 days
  // under PENDING or lower-case "rewarded".
  const std::vector<Case> cases{
      {"REWARDED", 7, true}, {"REWARDED", 0, false}, {"REWARDED", -3, false},
      {"PENDING", 7, false}, {"rewarded", 7, false},
  };
  for (const auto& c : cases) {
    ReferralRecord record;
    record.status = c.status;
    record.rewardDays = c.days;
    const auto badge = referral_view::rewardBadge(record);
    EXPECT_EQ(badge.has_value(), c.badge) << c.status << " " << c.days;
    // The check above doesn't end the loop when it fails, so an empty optional must not be
    // dereferenced here.
    if (badge) {
      EXPECT_EQ(*badge, UiText::of("referralRewardDaysBadge", {{"days", c.days}}));
    }
  }
}

TEST(ReferralViewTest, DatesAreTheBackendsOwnDayWithoutAnyZoneMoved) {
  struct Case {
    const char* text;
    const char* shown;
  };
  // 23:30 at -05:00 is already 5 March in UTC and 00:30 at +09:00 is still 3 March, yet both show
  // the 4th as written. Year 999 keeps its leading zero.
  const std::vector<Case> cases{
      {"2024-03-04T23:30:00-05:00", "2024-03-04"},
      {"2024-03-04T00:30:00+09:00", "2024-03-04"},
      {"2024-12-31T23:59:59Z", "2024-12-31"},
      {"2024-07-01", "2024-07-01"},
      {"0999-01-02", "0999-01-02"},
  };
  for (const auto& c : cases) {
    const auto fields = iso_date_time::parse(c.text);
    // A text that fails to parse would go on as nullopt and show as an empty date, so the test
    // stops here instead.
    ASSERT_TRUE(fields) << c.text;
    EXPECT_EQ(referral_view::formatDate(fields), c.shown) << c.text;
  }
  EXPECT_EQ(referral_view::formatDate(std::nullopt), "");
}

}  // namespace referral_view_test
