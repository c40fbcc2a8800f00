#pragma once

#include <array>
#include <string>
#include <vector>

#include "app/core/api/edge/edge_channel.h"

namespace talpex {

// The hosts and addresses the edge layer starts from, and the built-in
// channels made of them. The product takes them from the build settings;
// tests construct their own.
class EdgeIpConfig {
 public:
  struct Settings {
    std::string apiHost;
    std::string edgeFrontHost1;
    std::string edgeFrontHost2;
    std::array<std::string, 4> bootstrapCdnIps;
    std::string jumpRelayIp1;
    std::string jumpRelayIp2;
  };

  // FormatError when a host is empty or an address is not an IPv4 literal:
  // the built-in list must always hold its four channels.
  explicit EdgeIpConfig(Settings settings);

  // The product's configuration from build_settings.h, made on first use.
  static const EdgeIpConfig& product();

  const Settings& settings() const { return _settings; }
  const std::string& apiHost() const { return _settings.apiHost; }
  // cf-anycast, cf-primary, jump-tls-1, jump-tls-2, in that order.
  const std::vector<EdgeChannel>& bootstrapChannels() const { return _bootstrap; }

 private:
  Settings _settings;
  std::vector<EdgeChannel> _bootstrap;
};

}  // namespace talpex
