/*
 * Turns downloaded text into the four envelope fields, giving nullopt at the first check that
 * fails. The signature is not verified here; EdgeOobFallback does that with the returned fields.
 */
#include "app/core/api/edge/oob/edge_oob_envelope.h"

#include <exception>

#include "app/core/api/edge/edge_json.h"
#include "app/core/runtime/utf_text.h"

namespace talpex {

std::optional<EdgeOobEnvelope> EdgeOobEnvelope::tryParse(std::string_view text) {
  Json json;
  try {
    json = json_read::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!json.is_object()) return std::nullopt;
  auto alg = edge_json::text(json, "alg");
  if (!alg || utf_text::asciiLower(*alg) != "ed25519") return std::nullopt;
  auto kid = edge_json::nonEmptyText(json, "kid");
  auto sig = edge_json::nonEmptyText(json, "sig");
  auto payload = edge_json::nonEmptyText(json, "payload");
  if (!kid || !sig || !payload) return std::nullopt;
  // alg keeps the case it arrived in; only the comparison used lower case.
  return EdgeOobEnvelope{*alg, *kid, *sig, *payload};
}

}  // namespace talpex
