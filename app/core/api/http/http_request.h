#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/api/http/http_cancel_token.h"
#include "app/core/runtime/clock.h"

namespace talpex {

// Where connections go and what the pool keys them by.
struct HttpOrigin {
  std::string scheme;  // "http" or "https"
  std::string host;    // a name or an IP literal (IPv6 without brackets)
  std::uint16_t port = 0;

  bool isTls() const noexcept { return scheme == "https"; }
  // "https://host:port", IPv6 in brackets.
  std::string key() const;
  // "host:port" as the Host header and a CONNECT line write it.
  std::string authority() const;
  friend bool operator==(const HttpOrigin&, const HttpOrigin&) = default;
  // An order for maps keyed by origin (the pool), so no key text is built.
  friend auto operator<=>(const HttpOrigin&, const HttpOrigin&) = default;
};

struct HttpTarget {
  HttpOrigin origin;
  std::string pathAndQuery;  // "/" at least
};

// One request. Time-outs left empty take the client's.
struct HttpRequest {
  std::string method = "GET";
  std::string url;  // absolute http or https URL
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<Duration> connectTimeout;
  std::optional<Duration> sendTimeout;
  std::optional<Duration> receiveTimeout;
  // The longest the whole body may take once the head is in (a receive
  // time-out when it passes); empty: no limit beyond receiveTimeout.
  std::optional<Duration> bodyTimeout;
  std::shared_ptr<HttpCancelToken> cancelToken;
};

namespace http_request {

// Parses an absolute http(s) URL; the port defaults to 443 or 80. Anything
// else (another scheme, no host, a bad port, user info, a space or a control
// character anywhere) is a FormatError.
HttpTarget parseUrl(const std::string& url);

// Refuses what could change the request's lines on the wire: a method or a
// header name outside the token characters, a header value holding a
// control character other than tab. FormatError naming the field (never
// echoing the bytes).
void checkRequest(const HttpRequest& request);

}  // namespace http_request
}  // namespace talpex
