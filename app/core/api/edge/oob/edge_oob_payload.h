#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/api/edge/edge_channel.h"

namespace talpex {

// The signed content of the out-of-band edge list.
struct EdgeOobPayload {
  std::int64_t seq = 0;               // rises with every publication
  std::vector<EdgeChannel> channels;  // valid ones only, sorted by priority

  bool hasChannels() const { return !channels.empty(); }

  // nullopt unless text is a JSON object with a numeric seq (a real number is
  // truncated toward zero). v, ttlSeconds and issuedAt are not used.
  static std::optional<EdgeOobPayload> tryParse(std::string_view text);
};

// An accepted payload and the source URL it came from.
struct EdgeOobResult {
  EdgeOobPayload payload;
  std::string sourceUrl;
};

}  // namespace talpex
