#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "app/core/runtime/json_read.h"

namespace talpex {

// Which channel and which address per channel last worked (preference "edge_last_good").
struct EdgeLastGood {
  static constexpr std::int64_t staleAfterMs = 21'600'000;  // 6 h

  std::optional<std::string> channelId;
  std::map<std::string, std::string> ips;  // channel id -> address that last connected
  std::optional<std::int64_t> verifiedAtMs;

  // Stale without a stamp, when older than 6 h (exactly 6 h is not stale),
  // or when the stamp lies after nowMs (the clock was stepped back).
  bool isStale(std::int64_t nowMs) const;

  // nullopt when value is not an object; other damage drops members.
  static std::optional<EdgeLastGood> fromJson(const Json& value);
  // channelId and verifiedAtMs left out when null.
  Json toJson() const;

  bool operator==(const EdgeLastGood&) const = default;
};

}  // namespace talpex
