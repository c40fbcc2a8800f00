/*
 * Reads and writes the REALITY parameters as JSON, refusing the record when a required text is
 * missing.
 */
#include "app/core/api/edge/edge_reality_config.h"

#include "app/core/api/edge/edge_json.h"

namespace talpex {

std::optional<EdgeRealityConfig> EdgeRealityConfig::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto publicKey = edge_json::nonEmptyText(value, "publicKey");
  auto serverName = edge_json::nonEmptyText(value, "serverName");
  if (!publicKey || !serverName) return std::nullopt;
  // An empty or non-text shortId does not reject the record; it reads as absent.
  return EdgeRealityConfig{*publicKey, *serverName, edge_json::nonEmptyText(value, "shortId")};
}

Json EdgeRealityConfig::toJson() const {
  Json out = Json::object();
  out["publicKey"] = publicKey;
  out["serverName"] = serverName;
  if (shortId) out["shortId"] = *shortId;
  return out;
}

}  // namespace talpex
