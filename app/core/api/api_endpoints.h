#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talpex {

// One backend endpoint. Paths are relative to the API host; "{id}" marks a
// path parameter that the builders below fill in.
struct Endpoint {
  std::string_view method;
  std::string_view path;
  // Query keys in the order they are sent; unused slots stay empty.
  std::array<std::string_view, 2> query{};
  // Edge-layer calls go out without the JSON, identity and bearer headers.
  bool edge = false;

  std::vector<std::string_view> queryKeys() const;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// The table of every endpoint the client calls.
class ApiEndpoints {
 public:
  // Account: sign-in, tokens, profile and devices.
  static constexpr Endpoint login{"POST", "/login"};
  static constexpr Endpoint authRefresh{"POST", "/auth/refresh"};
  static constexpr Endpoint ssoToken{"POST", "/auth/sso-token"};
  static constexpr Endpoint me{"GET", "/me"};
  static constexpr Endpoint devices{"GET", "/devices"};
  static constexpr Endpoint deleteDevice{"POST", "/devices/delete"};
  static constexpr Endpoint deviceCheck{"POST", "/device/check"};
  // Account: e-mail and password change, feedback.
  static constexpr Endpoint sendChangeEmailCode{"POST", "/send-change-email-code"};
  static constexpr Endpoint changeEmail{"POST", "/change-email"};
  static constexpr Endpoint sendChangePasswordCode{"POST", "/send-change-password-code"};
  static constexpr Endpoint changePassword{"POST", "/change-password"};
  static constexpr Endpoint feedback{"POST", "/feedback"};
  static constexpr Endpoint feedbacks{"GET", "/feedbacks"};
  static constexpr Endpoint feedbackMessagesTemplate{"GET", "/feedbacks/{id}/messages"};
  static constexpr Endpoint feedbackReplyTemplate{"POST", "/feedbacks/{id}/reply"};
  // Subscription, referral, announcements, version.
  static constexpr Endpoint subscription{"GET", "/subscription"};
  static constexpr Endpoint referralMe{"GET", "/referral/me"};
  static constexpr Endpoint referralRecords{"GET", "/referral/records", {"page", "limit"}};
  static constexpr Endpoint announcements{"GET", "/announcements", {"platform", "locale"}};
  static constexpr Endpoint version{"GET", "/version", {"platform", "locale"}};
  // Node list and direct domains.
  static constexpr Endpoint nodes{"GET", "/nodes"};
  static constexpr Endpoint directDomains{"GET", "/config/direct-domains"};
  // Edge layer.
  static constexpr Endpoint edgeIps{"GET", "/config/edge-ips", {}, true};
  static constexpr Endpoint status{"GET", "/status", {}, true};
  static constexpr Endpoint telemetry{"POST", "/config/telemetry", {}, true};
  static constexpr Endpoint nodeTelemetry{"POST", "/config/node-telemetry", {}, true};

  // Every endpoint above, in table order.
  static std::span<const Endpoint> all();

  // "/feedbacks/" + id + "/messages" and "/feedbacks/" + id + "/reply". The id
  // comes from the backend; it is encoded as one path segment so that it can
  // never reach another path ("/", "?", "#", ".." and the like are escaped).
  static std::string feedbackMessages(std::string_view id);
  static std::string feedbackReply(std::string_view id);

  // Percent-encodes everything but RFC 3986 unreserved characters; "." and
  // ".." are escaped whole, as they would name another path.
  static std::string encodePathSegment(std::string_view segment);
};

}  // namespace talpex
