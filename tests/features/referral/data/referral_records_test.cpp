// Reading the referral records: defaults, fractions, dates and wrong types.
#include <gtest/gtest.h>

#include "app/core/runtime/errors.h"
#include "app/features/referral/data/referral_info.h"
#include "app/features/referral/data/referral_record.h"

namespace referral_records_test {

using namespace talpex;

TEST(ReferralRecords, InfoWithoutCountersGivesDefaultsAndFractionsAreDropped) {
  EXPECT_EQ(ReferralInfo::fromJson(Json::object()), ReferralInfo{});
  // An explicit null counts as a missing key, for the text and the flag alike.
  EXPECT_EQ(ReferralInfo::fromJson(Json{{"referralCode", nullptr}, {"enabled", nullptr}}), ReferralInfo{});
  // The numbers show cutting toward zero: 2.9 gives 2 and -1.5 gives -1, where rounding down would
  // give -2. pendingCount is left out and so stays 0.
  const auto info = ReferralInfo::fromJson(Json{{"referralCode", "AB12"},
                                                {"referralLink", "https://x.example/r/AB12"},
                                                {"enabled", true},
                                                {"rewardDays", 2.9},
                                                {"successCount", 3},
                                                {"totalRewardDays", -1.5}});
  EXPECT_EQ(info.referralCode, "AB12");
  EXPECT_TRUE(info.enabled);
  EXPECT_EQ(info.rewardDays, 2);
  EXPECT_EQ(info.successCount, 3);
  EXPECT_EQ(info.totalRewardDays, -1);
  EXPECT_EQ(info.pendingCount, 0);
}

TEST(ReferralRecords, WrongTypesFailTheWholeRecord) {
  // Numbers may carry a fraction, but nothing is converted between JSON types: the text "3" is not
  // taken as a number, nor "yes" as true.
  const Json bad[] = {
      {{"enabled", "yes"}},
      {{"rewardDays", "3"}},
      {{"referralCode", 12}},
  };
  for (const auto& json : bad) EXPECT_THROW(ReferralInfo::fromJson(json), TypeError) << json.dump();
  // The last two pages are well formed except for one field in one record. That is enough to lose
  // the whole page; the record is not skipped.
  const Json badPages[] = {
      {{"page", "1"}},
      {{"limit", true}},
      {{"records", Json::object()}},
      {{"records", Json::array({{{"uuid", 7}}})}},
      {{"records", Json::array({{{"createdAt", 7}}})}},
  };
  for (const auto& json : badPages) EXPECT_THROW(ReferralRecordsPage::fromJson(json), TypeError) << json.dump();
}

TEST(ReferralRecords, PageKeepsRecordsInOrderWithTheDateAsWritten) {
  // The second record leaves out most fields and has an unreadable date, but it is kept in its
  // place because no field has the wrong type.
  const auto page = ReferralRecordsPage::fromJson(Json{
      {"total", 41.7},
      {"page", 2},
      {"limit", 20},
      {"records", Json::array({
                      {{"uuid", "u1"},
                       {"refereeEmail", "a***@x.example"},
                       {"status", "rewarded"},
                       {"rewardDays", 7},
                       {"createdAt", "2024-05-01T08:30:00+08:00"},
                       {"rewardedAt", "2024-05-02T00:00:00Z"}},
                      {{"refereeEmail", "b***@x.example"}, {"createdAt", "not a date"}, {"revokedAt", nullptr}},
                  })},
  });
  // The total is cut like the other counters, from 41.7 to 41.
  EXPECT_EQ(page.total, 41);
  ASSERT_EQ(page.records.size(), 2u);
  EXPECT_EQ(page.records[0].status, "rewarded");
  ASSERT_TRUE(page.records[0].createdAt);
  // The +08:00 offset survives reading and formatting; a date normalised to UTC would come back as
  // 00:30 with a Z.
  EXPECT_EQ(iso_date_time::format(*page.records[0].createdAt), "2024-05-01T08:30:00+08:00");
  // Text that is no date is tolerated, unlike the number 7 for createdAt in the test above, which
  // throws.
  EXPECT_EQ(page.records[1].createdAt, std::nullopt) << "an unreadable date gives none";
  EXPECT_EQ(page.records[1].status, "");
  // A null list reads as an empty page, while an object in its place is a type error.
  EXPECT_EQ(ReferralRecordsPage::fromJson(Json{{"records", nullptr}}), ReferralRecordsPage{});
}

}  // namespace referral_records_test
