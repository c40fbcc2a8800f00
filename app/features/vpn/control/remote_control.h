#pragma once

#include <cstdint>
#include <optional>

#include "app/core/runtime/json_read.h"

namespace talpex {

// The backend's control block under "control" of a /subscription answer: a
// node-list version to reach and a deadline before which running
// connections should be renewed. Every field is optional; times are seconds
// since the Unix epoch on the backend's clock.
struct RemoteControl {
  std::optional<std::int64_t> serverTime;
  std::optional<std::int64_t> jitterSeconds;
  std::optional<std::int64_t> nodesVersion;
  std::optional<std::int64_t> reconnectBefore;

  // None unless `value` is an object. Each key holding a number (integer or
  // real) gives that number with its fraction dropped; any other value, a
  // missing key or a number beyond the 64-bit range gives none.
  static std::optional<RemoteControl> tryParse(const Json& value);

  bool operator==(const RemoteControl&) const = default;
};

}  // namespace talpex
