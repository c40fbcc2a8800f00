#pragma once

#include <optional>
#include <string>

#include "app/core/runtime/json_read.h"

namespace talpex {

// The REALITY parameters of a relay channel. Carried and stored, never dialled.
struct EdgeRealityConfig {
  std::string publicKey;
  std::string serverName;
  std::optional<std::string> shortId;

  // nullopt unless value is an object with non-empty text publicKey and serverName.
  static std::optional<EdgeRealityConfig> fromJson(const Json& value);
  // shortId is left out when null.
  Json toJson() const;

  bool operator==(const EdgeRealityConfig&) const = default;
};

}  // namespace talpex
