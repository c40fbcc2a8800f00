#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/runtime/asio.h"
#include "app/features/vpn/core/bypass_domains.h"
#include "app/features/vpn/data/vpn_node.h"

namespace talpex {

// Static helpers that prepare the configuration builder's inputs.
class ConfigGenerator {
 public:
  // The given node first, then at most one ShadowTLS, Hysteria2 and AnyTLS
  // backup, in that order.
  static std::vector<VpnNode> nodeFamily(const VpnNode& node, const std::vector<VpnNode>& all);
  // The bare lower-case IPv6 literal of `addressV6`, or none.
  static std::optional<std::string> usableAddressV6(const VpnNode& node);
  // FNV-1a of the family's dialing fields as compact JSON, as signed hex.
  static std::string connectionFingerprint(const VpnNode& node, const std::vector<VpnNode>& all);
  // The compact JSON whose bytes connectionFingerprint hashes.
  static std::string fingerprintJson(const VpnNode& node, const std::vector<VpnNode>& all);
  // Never fails: malformed lines are skipped.
  static BypassDomains parseBypassDomains(std::string_view text);

  // The domain-suffix asset list, cached for the process once a load
  // succeeded. Fails when the asset is missing or not an array of texts.
  // The Now form is for callers off the engine loop (tools, benchmarks).
  static Task<std::vector<std::string>> loadDomainSuffixes();
  static std::vector<std::string> loadDomainSuffixesNow();

  // The backend's direct-domain list. Until its service lands this answers
  // an empty list; the source is replaceable (an empty function restores that).
  using DirectDomainsSource = std::function<Task<std::vector<std::string>>()>;
  static Task<std::vector<std::string>> loadBackendDirectDomains();
  static void setBackendDirectDomainsSource(DirectDomainsSource source);

  // Reads an app asset by its path ("assets/config/...") and returns its
  // bytes; throws when there is none. Tests replace it; an empty function
  // puts the built-in one back. Replacing it also empties the cache.
  using AssetReader = std::function<std::string(const std::string& path)>;
  static void setAssetReaderForTesting(AssetReader reader);
  static std::string readAsset(const std::string& path);

  static constexpr const char* domainSuffixAsset = "assets/config/cn_domain_suffixes.json";

 private:
  // Reads, checks and caches the asset (nothing is cached on failure).
  static std::vector<std::string> _loadDomainSuffixes();
  static std::vector<VpnNode> _findBackupNodes(const VpnNode& node, const std::vector<VpnNode>& all);
};

}  // namespace talpex
