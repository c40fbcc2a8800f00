#pragma once

#include <optional>
#include <string>

namespace talpex {

enum class EdgeRejectionKind { cloudflareError, nonBusinessError, htmlOnSuccess };

// "cloudflareError", ...
std::string edgeRejectionKindName(EdgeRejectionKind kind);
// "EdgeRejectionKind.cloudflareError", ...
std::string toString(EdgeRejectionKind kind);

// The guard's verdict that a reply came from something other than the backend.
struct EdgeRejection {
  EdgeRejectionKind kind;
  std::optional<int> cf;  // the CDN error number, set only for cloudflareError

  // "htmlOnSuccess", or with a number "cloudflareError(cf=1020)".
  std::string text() const;

  bool operator==(const EdgeRejection&) const = default;
};

}  // namespace talpex
