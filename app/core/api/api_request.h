#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/api/api_endpoints.h"
#include "app/core/api/http/http_cancel_token.h"
#include "app/core/runtime/clock.h"
#include "app/core/runtime/json_read.h"

namespace talpex {

// One request as the repositories hand it to ApiRequestClient. Copies share
// `extra`, so every re-send of the same request sees the same values.
struct ApiRequest {
  std::string method = "GET";
  // Relative to the client's base URL ("/login"), or an absolute URL.
  std::string path;
  // Query pairs in order; names and values are percent-encoded when sent.
  std::vector<std::pair<std::string, std::string>> query;
  // Sent as UTF-8 JSON; none: no body.
  std::optional<Json> body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Limits left empty take the client's.
  std::optional<Duration> connectTimeout;
  std::optional<Duration> sendTimeout;
  std::optional<Duration> receiveTimeout;
  std::optional<Duration> bodyTimeout;
  std::shared_ptr<HttpCancelToken> cancelToken;
  // Per-request values kept across re-sends (a JSON object).
  std::shared_ptr<Json> extra = std::make_shared<Json>(Json::object());

  // The value of header `name` (case-insensitive), none when unset.
  std::optional<std::string> header(std::string_view name) const;
  // Sets `name` (case-insensitive), replacing a value already there.
  void setHeader(std::string_view name, std::string value);
  // The full URL: the path under `baseUrl` (unless absolute), then the query.
  std::string url(std::string_view baseUrl) const;
  // The same request with a copy of `extra` of its own.
  ApiRequest detachedCopy() const;
};

namespace api_request {

// Percent-encodes everything but RFC 3986 unreserved characters.
std::string encodeQueryComponent(std::string_view text);
// "GET" for "get": methods are compared in upper case.
std::string upper(std::string_view method);
// A request with the endpoint's method and path (no query, no body).
ApiRequest forEndpoint(const Endpoint& endpoint);

}  // namespace api_request
}  // namespace talpex
