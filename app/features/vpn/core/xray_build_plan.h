#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/features/vpn/core/xray_config_options.h"

namespace talpex {

// What the DNS and routing sections of one build are made from: the options
// and the lines and rule lists the builder derived from them.
struct XrayBuildPlan {
  const XrayConfigOptions& options;
  std::vector<std::string> mainV4{};    // main line tags, IPv4
  std::vector<std::string> mainV6{};    // main line tags, IPv6
  std::vector<std::string> mainTags{};  // IPv4 tags first, then IPv6
  std::vector<std::string> altTags{};
  std::vector<std::pair<std::string, std::int64_t>> probePorts{};  // tag -> port, in order
  // More than one line: traffic goes to the balancer "auto", else to the one main line.
  bool hasBalancer = false;
  // The buildable CDN node's host name, lower-cased; none for an IP literal.
  std::optional<std::string> cdnHost{};
  // "domain:" rules of the lists named, after the builder's suffix rule.
  std::vector<std::string> siteDomains{};  // the site filter's suffixes, then "full:" exacts
  std::vector<std::string> backendRules{};
  std::vector<std::string> vendorRules{};
  std::vector<std::string> assetRules{};
  std::vector<std::string> eduRules{};
  std::vector<std::string> proxyRules{};
  // Process names after the builder's process rule.
  std::vector<std::string> tunProcesses{};     // own names, then direct ones
  std::vector<std::string> directProcesses{};  // direct names only

  // The geosite categories smart routing resolves and sends direct.
  static const std::vector<std::string>& smartCategories() {
    static const std::vector<std::string> list = {"geosite:cn", "geosite:tencent", "geosite:microsoft",
                                                  "geosite:apple", "geosite:steam"};
    return list;
  }
};

}  // namespace talpex
