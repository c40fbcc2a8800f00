/*
 * Reads the raw identity, posts its entries as a CheckDeviceRequest and reads the answer with
 * auth_answers::checkDevice. The steps are awaited in turn, so a failed identity read sends
 * nothing.
 */
#include "app/features/auth/data/device_repository.h"

#include "app/core/api/api_endpoints.h"
#include "app/features/auth/data/auth_answers.h"

namespace talpex {

// `identity` is held by reference and must outlive this repository.
DeviceRepository::DeviceRepository(std::shared_ptr<ApiClient> apiClient, DeviceInfoManager& identity)
    : _apiClient(std::move(apiClient)), _identity(identity) {}

Task<CheckDeviceResponse> DeviceRepository::checkDevice() {
  auto raw = _identity.getRawInfo();
  const auto identity = co_await std::move(raw);
  const ApiRequest request = auth_answers::request(ApiEndpoints::deviceCheck, CheckDeviceRequest::of(*identity).toJson());
  auto send = _apiClient->requestClient()->send(request);
  const ApiHttpResponse response = co_await std::move(send);
  co_return auth_answers::checkDevice(response);
}

}  // namespace talpex
