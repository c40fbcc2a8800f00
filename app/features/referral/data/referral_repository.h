#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/core/api/api_client.h"
#include "app/features/referral/data/referral_info.h"
#include "app/features/referral/data/referral_record.h"

namespace talpex {

// Reads the user's referral programme and the people referred, through the
// backend client (device headers and bearer token included).
class ReferralRepository {
 public:
  static constexpr std::int64_t pageSize = 20;

  explicit ReferralRepository(std::shared_ptr<ApiClient> apiClient) : _apiClient(std::move(apiClient)) {}

  // A failed request reaches the caller unchanged; an answer that is not a
  // success envelope with data fails as a bad response carrying it, with the
  // body's message or "Failed to load referral info".
  Task<ReferralInfo> getReferralInfo();
  // Page 1 is the first; "Failed to load referral records" as the fixed text.
  Task<ReferralRecordsPage> getReferralRecords(std::int64_t page);

 private:
  Task<Json> _fetchData(ApiRequest request, std::string failureText);

  std::shared_ptr<ApiClient> _apiClient;
};

}  // namespace talpex
