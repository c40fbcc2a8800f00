#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fake_core {

// The parts of a core configuration the fake serves.
struct Inbound {
  std::string tag;
  std::string listen = "127.0.0.1";
  std::uint16_t port = 0;
  // user:password pairs; empty: no authentication asked.
  std::vector<std::pair<std::string, std::string>> accounts;
};

struct Balancer {
  std::string tag;
  std::vector<std::string> selector;  // tag prefixes
  std::string fallbackTag;
};

struct Config {
  std::string apiHost = "127.0.0.1";
  std::uint16_t apiPort = 0;  // 0: no control API
  std::set<std::string> services;
  std::vector<Inbound> inbounds;     // mixed inbounds with a port
  std::vector<std::string> inboundTags;  // every inbound, for the counters
  std::vector<std::string> outbounds;
  std::optional<Balancer> balancer;
  // Where traffic of the non-probe inbounds goes: the last rule's outbound,
  // or the balancer when that rule names it.
  std::string mainOutbound;
  bool mainIsBalancer = false;
};

// Throws std::runtime_error with a reason for what it cannot serve
// (duplicate tags, a malformed listen address).
Config parseConfig(const nlohmann::json& json);

}  // namespace fake_core
