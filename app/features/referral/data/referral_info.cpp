/*
 * Turns a referral JSON object into a ReferralInfo, giving each missing key an empty, false or
 * zero value.
 */
#include "app/features/referral/data/referral_info.h"

namespace talpex {

ReferralInfo ReferralInfo::fromJson(const Json& json) {
  ReferralInfo info;
  info.referralCode = json_read::optString(json, "referralCode").value_or("");
  info.referralLink = json_read::optString(json, "referralLink").value_or("");
  info.enabled = json_read::optBool(json, "enabled").value_or(false);
  // A value of 7.9 is kept as 7; a wrong type throws here, so the caller never gets a partly
  // filled record.
  info.rewardDays = json_read::optTruncatedInt(json, "rewardDays").value_or(0);
  info.refereeRewardDays = json_read::optTruncatedInt(json, "refereeRewardDays").value_or(0);
  info.successCount = json_read::optTruncatedInt(json, "successCount").value_or(0);
  info.pendingCount = json_read::optTruncatedInt(json, "pendingCount").value_or(0);
  info.totalRewardDays = json_read::optTruncatedInt(json, "totalRewardDays").value_or(0);
  return info;
}

}  // namespace talpex
