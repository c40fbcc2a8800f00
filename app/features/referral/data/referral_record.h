#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/runtime/iso_date_time.h"
#include "app/core/runtime/json_read.h"

namespace talpex {

// One person the user referred.
struct ReferralRecord {
  std::string refereeEmail;
  std::string status;
  std::int64_t rewardDays = 0;
  // As the backend wrote it; none when absent or unreadable.
  std::optional<IsoDateTime> createdAt;

  // "uuid" must be a text when present; "rewardedAt" and "revokedAt" are
  // read and dropped. A value of another type is a TypeError.
  static ReferralRecord fromJson(const Json& json);
  bool operator==(const ReferralRecord&) const = default;
};

// One page of GET /referral/records.
struct ReferralRecordsPage {
  std::int64_t total = 0;
  std::vector<ReferralRecord> records;

  // "page" and "limit" must be numbers when present and are not kept.
  static ReferralRecordsPage fromJson(const Json& json);
  bool operator==(const ReferralRecordsPage&) const = default;
};

}  // namespace talpex
