#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "build_settings.h"
#include "app/features/vpn/core/bypass_domains.h"
#include "app/features/vpn/data/vpn_node.h"

namespace talpex {

// The builder's target platforms; this client always builds for `windows`.
enum class XrayPlatform { windows };

namespace xray_platform {
// "XrayPlatform." followed by the member's name.
std::string toString(XrayPlatform p);
}  // namespace xray_platform

// Every input of one configuration; the builder never changes it.
struct XrayConfigOptions {
  XrayPlatform platform = XrayPlatform::windows;
  std::vector<VpnNode> nodes{};
  bool locked = false;
  bool smartRouting = true;
  BypassDomains bypass{};
  std::string assetDir{};
  std::string errorLogPath{};
  std::int64_t apiPort = 39303;
  std::int64_t probeBasePort = 39310;
  std::string probeUser{};
  std::string probePass{};
  std::vector<std::string> domainSuffixes{};
  std::vector<std::string> backendDirectDomains{};
  std::vector<std::string> vendorSuffixes{};
  std::vector<std::string> vendorCidrs{};
  std::vector<std::string> proxyDomains{};
  std::vector<std::string> domesticDnsCidrs{};
  std::vector<std::string> eduSuffixes{};
  bool eduViaSystemDns = true;
  std::vector<std::string> ownProcessNames{};
  std::vector<std::string> directProcessNames{};
  std::string torrentPorts = "6881:6999";
  std::optional<std::int64_t> mixedPort = 2080;
  std::int64_t mainMixedPort = 39302;
  std::optional<VpnNode> cdnNode{};
  std::vector<std::string> edgeIps{};
  std::vector<VpnNode> altNodes{};
  // The HTTPS address answering 204 that the observatory probes; the same
  // setting feeds the outbound probe.
  std::string connectivityCheckUrl = build_settings::connectivityCheckUrl;
};

}  // namespace talpex
