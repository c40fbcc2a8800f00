#pragma once

#include <memory>

#include "app/core/api/api_client.h"
#include "app/features/subscription/data/subscription.h"

namespace talpex {

// Fetches the account's subscription through the backend client. Keeps no
// state: fetches running at once are independent.
class SubscriptionRepository {
 public:
  explicit SubscriptionRepository(std::shared_ptr<ApiClient> apiClient) : _apiClient(std::move(apiClient)) {}
  virtual ~SubscriptionRepository() = default;

  // GET /subscription. A failed request reaches the caller unchanged; an
  // answer read by _parseResponse.
  virtual Task<Subscription> getSubscription();

 private:
  // The body must be an envelope (TypeError otherwise). Code 200 with data
  // gives the subscription read from it (the data must be an object); any
  // other answer fails with Error carrying the envelope's message.
  static Subscription _parseResponse(const Json& body);

  std::shared_ptr<ApiClient> _apiClient;
};

}  // namespace talpex
