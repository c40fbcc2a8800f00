/*
 * Turns a referral record's stored fields into the values a row displays, a chip, an optional
 * badge and a date, keeping no state between calls.
 */
#include "app/ui/referral/referral_view.h"

#include <fmt/format.h>

namespace talpex::referral_view {

ReferralStatusChip statusChip(const std::string& status) {
  if (status == "REWARDED") return {UiText::of("referralStatusRewarded"), kGreenColour};
  if (status == "PENDING") return {UiText::of("referralStatusPending"), kGreyColour};
  if (status == "CAPPED") return {UiText::of("referralStatusCapped"), kAmberColour};
  if (status == "REVOKED") return {UiText::of("referralStatusRevoked"), kRedColour};
  return {UiText::of("referralStatusInvalid"), kGreyColour};
}

std::optional<UiText> rewardBadge(const ReferralRecord& record) {
  // A record with status REWARDED and rewardDays 0 still gets its green chip, but no badge.
  if (record.status != "REWARDED" || record.rewardDays <= 0) return std::nullopt;
  return UiText::of("referralRewardDaysBadge", {{"days", record.rewardDays}});
}

std::string formatDate(const std::optional<IsoDateTime>& date) {
  if (!date) return {};
  // Month and day are padded: 2025, 3, 7 gives 2025-03-07.
  return fmt::format("{:04}-{:02}-{:02}", date->year, date->month, date->day);
}

}  // namespace talpex::referral_view
