#pragma once

#include <cstdint>
#include <string>

#include "app/core/runtime/json_read.h"

namespace talpex {

// The user's referral programme (the data of GET /referral/me).
struct ReferralInfo {
  std::string referralCode;
  std::string referralLink;
  bool enabled = false;
  std::int64_t rewardDays = 0;
  std::int64_t refereeRewardDays = 0;
  std::int64_t successCount = 0;
  std::int64_t pendingCount = 0;
  std::int64_t totalRewardDays = 0;

  // Absent or null keys take the defaults; counters drop their fraction; a
  // value of another type is a TypeError.
  static ReferralInfo fromJson(const Json& json);
  bool operator==(const ReferralInfo&) const = default;
};

}  // namespace talpex
