#pragma once

#include <optional>
#include <string>

namespace talpex {

// The parts of an outbound tag ("p~" + node id + "@v4", "c~" + physical id +
// "@" + ALPN [+ "@" + edge], ...).
struct TagIdentity {
  std::string nodeUuid;
  std::string protocol;
  std::optional<std::string> alpn;
  std::optional<std::string> cdnEdge;
  std::string addressFamily;  // "v4" or "v6"

  bool operator==(const TagIdentity&) const = default;
};

}  // namespace talpex
