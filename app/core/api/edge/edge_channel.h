#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/api/edge/edge_reality_config.h"
#include "app/core/runtime/json_read.h"

namespace talpex {

// One way to reach the backend: a CDN front found by the system resolver,
// CDN anycast addresses dialled directly, or a relay with its own TLS name.
struct EdgeChannel {
  static constexpr std::int64_t defaultPriority = 1000;

  std::string id;
  std::string type;  // "cdn", "jump"; other texts are kept as they are
  std::optional<std::string> domain;
  std::string sni;
  std::vector<std::string> ips;  // IPv4/IPv6 literals, in dial order
  std::optional<std::string> front;
  std::string transport;  // "tls" or "reality"
  std::int64_t priority = defaultPriority;
  std::optional<EdgeRealityConfig> reality;  // set exactly for "reality"

  // A "tls" channel without addresses is dialled by the system resolver.
  bool usesSystemDns() const { return transport == "tls" && ips.empty(); }

  // nullopt when value is not a valid channel; never throws.
  static std::optional<EdgeChannel> fromJson(const Json& value);
  // The valid channels of a JSON list, stably sorted by priority; empty for a non-list.
  static std::vector<EdgeChannel> parseList(const Json& value);
  // domain, front and reality are left out when null.
  Json toJson() const;

  // The built-in CDN channels over the API host: cf-anycast uses the system
  // resolver; cf-primary dials the valid IP literals of ips (nullopt when none is valid).
  static EdgeChannel cfAnycast(const std::string& apiHost);
  static std::optional<EdgeChannel> cfPrimary(const std::string& apiHost,
                                              const std::vector<std::string>& ips);

  bool operator==(const EdgeChannel&) const = default;
};

}  // namespace talpex
