#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/api/edge/edge_channel.h"
#include "app/core/runtime/json_read.h"

namespace talpex {

// The backend's edge list as remembered (preference "edge_ip_cache").
struct EdgeIpCache {
  static constexpr std::int64_t defaultTtlSeconds = 21600;

  std::vector<std::string> ips;  // flat address list of the older list format
  std::vector<EdgeChannel> channels;
  std::vector<std::string> p3Sources;  // signed-list source URLs
  std::int64_t ttlSeconds = defaultTtlSeconds;
  std::int64_t fetchedAtMs = 0;
  std::optional<std::string> updatedAt;  // the list's own version stamp

  // Fresh while nowMs - fetchedAtMs < ttlSeconds * 1000. A fetch stamp later
  // than nowMs (the clock was stepped back) is not fresh.
  bool isFresh(std::int64_t nowMs) const;
  // channels; else [cf-primary over ips] when ips holds a valid address; else empty.
  std::vector<EdgeChannel> effectiveChannels(const std::string& apiHost) const;

  // nullopt when value is not an object or holds neither ips nor channels.
  static std::optional<EdgeIpCache> fromJson(const Json& value);
  // Keys ips, channels, ttlSeconds, fetchedAtMs, updatedAt, p3Sources;
  // updatedAt left out when null, p3Sources when empty.
  Json toJson() const;
  // The texts of a JSON list that begin with "https://" or "http://", in order.
  static std::vector<std::string> parseP3Sources(const Json& value);

  bool operator==(const EdgeIpCache&) const = default;
};

}  // namespace talpex
