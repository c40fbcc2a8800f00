#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "app/core/api/edge/edge_rejection.h"
#include "app/core/runtime/json_read.h"

namespace talpex {

// A reply body as the caller has it: none, text (UTF-8), raw bytes, or an
// already decoded JSON value (not owned).
using EdgeReplyBody =
    std::variant<std::monostate, std::string_view, std::span<const std::uint8_t>, const Json*>;

// Tells the backend's own replies from pages put in their place on the way
// (CDN error pages, filtering boxes, captive portals). Bodies are scanned by
// hand in one pass: they come from outside and may be large.
class EdgeResponseGuard {
 public:
  // Only the first 4096 bytes of a byte body are looked at.
  static constexpr std::size_t maxByteScan = 4096;

  // No status: never a rejection. A CDN error code in the body wins at any
  // status; outside 2xx a non-business body is nonBusinessError; on 2xx an
  // HTML reply is htmlOnSuccess.
  static std::optional<EdgeRejection> inspect(const EdgeReplyBody& body,
                                              std::optional<std::string_view> contentType,
                                              std::optional<int> status);
  // Shaped like the backend's envelope: an object with "code", "errorCode",
  // "message" or "data" (for text: begins with "{" and names one of them in quotes).
  static bool isBusinessBody(const EdgeReplyBody& body);
  // The number after "error code" (case-insensitive, optional white space and
  // colon), three or four digits; nullopt when there is none.
  static std::optional<int> cloudflareErrorCode(const EdgeReplyBody& body);
  // 2xx, no CDN error code, business-shaped body.
  static bool isHealthyBusinessResponse(std::string_view bodyText, std::optional<int> status);
};

}  // namespace talpex
