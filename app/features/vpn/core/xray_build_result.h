#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/core/runtime/json_read.h"

namespace talpex {

// What one build produced: the configuration and the lines it holds.
struct XrayBuildResult {
  Json config;
  std::vector<std::string> altTags;   // IPv4 tags first, then IPv6
  std::vector<std::string> cdnTags;   // in outbound order
  std::vector<std::string> mainTags;  // IPv4 tags first, then IPv6
  std::vector<std::pair<std::string, std::int64_t>> probePorts;  // tag -> port, in order

  // {"config", "altTags", "cdnTags", "mainTags", "probePorts"}.
  Json toJson() const;
};

}  // namespace talpex
