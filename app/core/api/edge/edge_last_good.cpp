/*
 * Turns the last-good record into JSON and back and judges its age. Reading goes member by member,
 * so a damaged field costs only itself, but losing the stamp makes the whole record stale.
 */
#include "app/core/api/edge/edge_last_good.h"

#include "app/core/api/edge/edge_json.h"
#include "app/core/api/edge/edge_stamp.h"

namespace talpex {

bool EdgeLastGood::isStale(std::int64_t nowMs) const {
  if (!verifiedAtMs) return true;
  return !edge_stamp::isWithin(*verifiedAtMs, nowMs, staleAfterMs);
}

std::optional<EdgeLastGood> EdgeLastGood::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  EdgeLastGood record;
  record.channelId = edge_json::nonEmptyText(value, "channelId");
  if (auto it = value.find("ips"); it != value.end() && it->is_object()) {
    for (const auto& [id, address] : it->items()) {
      // A bad entry is skipped alone; the other addresses are kept.
      if (address.is_string() && !address.get_ref<const std::string&>().empty()) {
        record.ips[id] = address.get<std::string>();
      }
    }
  }
  record.verifiedAtMs = edge_json::integer(value, "verifiedAtMs");
  return record;
}

Json EdgeLastGood::toJson() const {
  Json out = Json::object();
  if (channelId) out["channelId"] = *channelId;
  Json map = Json::object();
  for (const auto& [id, address] : ips) map[id] = address;
  // Written even when empty, unlike the two optional members; fromJson treats a missing map and an
  // empty one alike.
  out["ips"] = std::move(map);
  if (verifiedAtMs) out["verifiedAtMs"] = *verifiedAtMs;
  return out;
}

}  // namespace talpex
