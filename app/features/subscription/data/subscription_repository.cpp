/*
 * Fetches the subscription with one request, then reads the answer in two steps, the envelope
 * first and its data second.
 */
#include "app/features/subscription/data/subscription_repository.h"

#include "app/core/api/api_contract.h"
#include "app/core/api/api_endpoints.h"
#include "app/core/api/api_response.h"

namespace talpex {

Task<Subscription> SubscriptionRepository::getSubscription() {
  auto client = _apiClient->requestClient();
  auto send = client->send(api_request::forEndpoint(ApiEndpoints::subscription));
  const ApiHttpResponse response = co_await std::move(send);
  co_return _parseResponse(response.data);
}

Subscription SubscriptionRepository::_parseResponse(const Json& body) {
  // The data passes through as plain JSON, so Subscription::fromJson runs only after the code has
  // proved a success.
  const auto envelope = ApiResponse<Json>::fromJson(body, [](const Json& data) { return data; });
  if (envelope.code() == api_contract::successCode && envelope.data()) return Subscription::fromJson(*envelope.data());
  throw Error(envelope.message());
}

}  // namespace talpex
