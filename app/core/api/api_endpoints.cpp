/*
 * Turns ids into request paths that stay within their endpoint, and lists the endpoint table for
 * callers that walk it. Both path builders go through encodePathSegment.
 */
#include "app/core/api/api_endpoints.h"

namespace talpex {

namespace {

// Kept by hand: an endpoint added to the class but not here is missing from all().
constexpr std::array kAll{
    ApiEndpoints::login,
    ApiEndpoints::authRefresh,
    ApiEndpoints::ssoToken,
    ApiEndpoints::me,
    ApiEndpoints::devices,
    ApiEndpoints::deleteDevice,
    ApiEndpoints::deviceCheck,
    ApiEndpoints::sendChangeEmailCode,
    ApiEndpoints::changeEmail,
    ApiEndpoints::sendChangePasswordCode,
    ApiEndpoints::changePassword,
    ApiEndpoints::feedback,
    ApiEndpoints::feedbacks,
    ApiEndpoints::feedbackMessagesTemplate,
    ApiEndpoints::feedbackReplyTemplate,
    ApiEndpoints::subscription,
    ApiEndpoints::referralMe,
    ApiEndpoints::referralRecords,
    ApiEndpoints::announcements,
    ApiEndpoints::version,
    ApiEndpoints::nodes,
    ApiEndpoints::directDomains,
    ApiEndpoints::edgeIps,
    ApiEndpoints::status,
    ApiEndpoints::telemetry,
    ApiEndpoints::nodeTelemetry,
};

// Plain ASCII ranges, independent of the locale; bytes from 0x80 up are escaped.
bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

std::vector<std::string_view> Endpoint::queryKeys() const {
  std::vector<std::string_view> keys;
  for (std::string_view k : query) {
    if (!k.empty()) keys.push_back(k);
  }
  return keys;
}

std::span<const Endpoint> ApiEndpoints::all() { return kAll; }

// "a/b" becomes "a%2Fb" and ".." becomes "%2E%2E", while "a.b" stays as it is. UTF-8 text is
// escaped byte by byte.
std::string ApiEndpoints::encodePathSegment(std::string_view segment) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  const bool dots = segment == "." || segment == "..";
  for (char ch : segment) {
    // char may be signed; a negative value shifted below would index outside hex. As unsigned,
    // 0xC3 gives "C3".
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c) && !(dots && c == '.')) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    }
  }
  return out;
}

std::string ApiEndpoints::feedbackMessages(std::string_view id) {
  return "/feedbacks/" + encodePathSegment(id) + "/messages";
}

std::string ApiEndpoints::feedbackReply(std::string_view id) {
  return "/feedbacks/" + encodePathSegment(id) + "/reply";
}

}  // namespace talpex
