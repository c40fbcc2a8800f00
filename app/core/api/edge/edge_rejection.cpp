/*
 * Turns rejection kinds and verdicts into text. The number is appended whenever cf is set,
 * whatever the kind, so keeping it to CDN errors is up to whoever builds the verdict.
 */
#include "app/core/api/edge/edge_rejection.h"

namespace talpex {

std::string edgeRejectionKindName(EdgeRejectionKind kind) {
  switch (kind) {
    case EdgeRejectionKind::cloudflareError: return "cloudflareError";
    case EdgeRejectionKind::nonBusinessError: return "nonBusinessError";
    case EdgeRejectionKind::htmlOnSuccess: return "htmlOnSuccess";
  }
  return "unknown";
}

std::string toString(EdgeRejectionKind kind) { return "EdgeRejectionKind." + edgeRejectionKindName(kind); }

std::string EdgeRejection::text() const {
  auto out = edgeRejectionKindName(kind);
  if (cf) out += "(cf=" + std::to_string(*cf) + ")";
  return out;
}

}  // namespace talpex
