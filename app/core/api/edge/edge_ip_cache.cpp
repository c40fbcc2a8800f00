/*
 * Converts a remembered edge list to and from JSON, judges its age and turns it into channels.
 * Reading is lenient: unusable entries are dropped one by one, and the record is refused only when
 * no address and no channel is left. Explicit channels take precedence over the flat address list.
 */
#include "app/core/api/edge/edge_ip_cache.h"

#include <limits>

#include "app/core/api/edge/edge_json.h"
#include "app/core/api/edge/edge_stamp.h"

namespace talpex {

bool EdgeIpCache::isFresh(std::int64_t nowMs) const {
  // Clamps the lifetime before scaling, since overflow of a signed product is undefined. The
  // default 21600 s becomes 21600000 ms; a value beyond about 9.2e15 s in either direction becomes
  // the int64 limit.
  constexpr auto maxSeconds = std::numeric_limits<std::int64_t>::max() / 1000;
  const std::int64_t ttlMs = ttlSeconds > maxSeconds ? std::numeric_limits<std::int64_t>::max()
                             : ttlSeconds < -maxSeconds ? std::numeric_limits<std::int64_t>::min()
                                                        : ttlSeconds * 1000;
  return edge_stamp::isBelow(fetchedAtMs, nowMs, ttlMs);
}

std::vector<EdgeChannel> EdgeIpCache::effectiveChannels(const std::string& apiHost) const {
  if (!channels.empty()) return channels;
  if (auto primary = EdgeChannel::cfPrimary(apiHost, ips)) return {std::move(*primary)};
  return {};
}

std::optional<EdgeIpCache> EdgeIpCache::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  EdgeIpCache cache;
  if (auto it = value.find("ips"); it != value.end() && it->is_array()) {
    for (const auto& entry : *it) {
      if (entry.is_string()) cache.ips.push_back(entry.get<std::string>());
    }
  }
  if (auto it = value.find("channels"); it != value.end()) cache.channels = EdgeChannel::parseList(*it);
  // Counts what survived parsing, so an "ips" list holding only numbers is as good as absent, and
  // source URLs alone do not save a record.
  if (cache.ips.empty() && cache.channels.empty()) return std::nullopt;
  cache.ttlSeconds = edge_json::integer(value, "ttlSeconds").value_or(defaultTtlSeconds);
  // A missing stamp counts as the epoch, so with the default lifetime such a record is stale under
  // any present-day clock.
  cache.fetchedAtMs = edge_json::integer(value, "fetchedAtMs").value_or(0);
  cache.updatedAt = edge_json::text(value, "updatedAt");
  if (auto it = value.find("p3Sources"); it != value.end()) cache.p3Sources = parseP3Sources(*it);
  return cache;
}

Json EdgeIpCache::toJson() const {
  Json out = Json::object();
  out["ips"] = ips;
  Json list = Json::array();
  for (const auto& channel : channels) list.push_back(channel.toJson());
  out["channels"] = std::move(list);
  out["ttlSeconds"] = ttlSeconds;
  out["fetchedAtMs"] = fetchedAtMs;
  if (updatedAt) out["updatedAt"] = *updatedAt;
  if (!p3Sources.empty()) out["p3Sources"] = p3Sources;
  return out;
}

std::vector<std::string> EdgeIpCache::parseP3Sources(const Json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const auto& entry : value) {
    // Must precede get_ref, which throws on a value of another type.
    if (!entry.is_string()) continue;
    const auto& text = entry.get_ref<const std::string&>();
    if (text.starts_with("https://") || text.starts_with("http://")) out.push_back(text);
  }
  return out;
}

}  // namespace talpex
