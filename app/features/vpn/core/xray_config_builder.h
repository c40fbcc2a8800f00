#pragma once

#include <string>
#include <vector>

#include "app/core/runtime/json_read.h"
#include "app/features/vpn/core/xray_build_plan.h"
#include "app/features/vpn/core/xray_build_result.h"
#include "app/features/vpn/core/xray_config_options.h"
#include "app/features/vpn/data/vpn_node.h"

namespace talpex {

// Turns one set of options into the proxy core's configuration. Pure and
// without state.
class XrayConfigBuilder {
 public:
  // Bad state "no Xray-buildable outbound for this node (Hy2 needs
  // pinnedPeerCertSha256)" when no main line can be built.
  static XrayBuildResult build(const XrayConfigOptions& options);

  static bool isBuildable(const VpnNode& node);
  static bool isCdnNode(const VpnNode& node);
  static bool isCdnBuildable(const VpnNode& node);
  static std::vector<std::string> cdnAlpns(const VpnNode& node);
  // The CDN node's id without its leading "cdn-".
  static std::string cdnPhysicalId(const VpnNode& cdnNode);

  struct CdnLine {
    std::string address;
    std::string alpn;
    std::string tag;
    bool operator==(const CdnLine&) const = default;
  };
  static std::vector<CdnLine> cdnLines(const VpnNode& cdnNode, const std::vector<std::string>& edgeIps);

  static constexpr const char* noBuildableOutbound =
      "no Xray-buildable outbound for this node (Hy2 needs pinnedPeerCertSha256)";

 private:
  friend struct XrayConfigBuilderPeer;  // the tests' way in

  // "domain:" rules: trimmed, lower-cased, leading dots removed, empty
  // entries and repeats dropped.
  static std::vector<std::string> _suffixRules(const std::vector<std::string>& list);
  // Process names: a trailing ".exe" removed, empty entries and repeats dropped.
  static std::vector<std::string> _processNames(const std::vector<std::string>& list);
  // The lines and rule lists the DNS and routing sections are made from.
  static XrayBuildPlan _plan(const XrayConfigOptions& o, std::vector<std::string> mainV4,
                             std::vector<std::string> mainV6, const XrayBuildResult& result,
                             bool cdnBuildable);
};

}  // namespace talpex
