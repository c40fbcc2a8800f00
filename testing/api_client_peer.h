#pragma once

#include <optional>
#include <string>
#include <utility>

#include "app/core/api/api_client.h"

namespace talpex {

// What tests reach inside ApiClient: its interceptor stages one by one, the
// edge recovery and the tunnel fallback, and the version resolver.
struct ApiClientPeer {
  static Task<void> onRequest(ApiClient& c, ApiRequest& request) { return c._onRequest(request); }
  static Task<ApiHttpResponse> onResponse(ApiClient& c, ApiRequest& request, ApiHttpResponse response) {
    return c._onResponse(request, std::move(response));
  }
  static Task<ApiHttpResponse> onError(ApiClient& c, ApiRequest& request, ApiRequestError error) {
    return c._onError(request, std::move(error));
  }
  static Task<ApiHttpResponse> recoverFromEdgeRejection(ApiClient& c, ApiRequest request, EdgeRejection rejection,
                                                        std::string carriedBy) {
    return c._recoverFromEdgeRejection(std::move(request), std::move(rejection), std::move(carriedBy));
  }
  static Task<ApiHttpResponse> fetchThroughVpnTunnel(ApiClient& c, ApiRequest request) {
    return c._fetchThroughVpnTunnel(std::move(request));
  }
  static std::optional<std::string> resolveAppVersion() { return ApiClient::_resolveAppVersion(); }
};

}  // namespace talpex
