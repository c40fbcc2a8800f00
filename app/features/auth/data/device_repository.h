#pragma once

#include <memory>

#include "app/core/api/api_client.h"
#include "app/core/runtime/asio.h"
#include "app/core/utils/device_info_manager.h"
#include "app/features/auth/data/device_records.h"

namespace talpex {

// The device check at home-screen start, through the shared ApiClient's
// request client. Keeps no state.
class DeviceRepository {
 public:
  explicit DeviceRepository(std::shared_ptr<ApiClient> apiClient,
                            DeviceInfoManager& identity = DeviceInfoManager::instance());

  // POST /device/check with the five identity entries. Never fails on the
  // envelope's code; fails as the request client fails, or when the answer
  // cannot be read.
  Task<CheckDeviceResponse> checkDevice();

 private:
  std::shared_ptr<ApiClient> _apiClient;
  DeviceInfoManager& _identity;
};

}  // namespace talpex
