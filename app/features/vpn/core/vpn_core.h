#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/json_read.h"
#include "app/features/vpn/data/vpn_node.h"
#include "app/features/vpn/core/tag_identity.h"

namespace talpex {

class CoreControl;

// What the monitor watches for a node: whether the protocol is locked, and
// the main tags (IPv4 first, then IPv6).
struct MonitorPlan {
  bool locked = false;
  std::vector<std::string> tags;
  bool operator==(const MonitorPlan&) const = default;
};

// The application's view of a proxy core: its identity, the configuration
// it generates, what the last build produced and its control.
class VpnCore {
 public:
  virtual ~VpnCore() = default;

  virtual std::string id() const = 0;
  virtual std::string version() const = 0;
  virtual std::vector<std::string> lockableProtocols() const = 0;
  virtual std::vector<std::string> clientFeatures() const = 0;
  virtual CoreControl& control() = 0;

  // The configuration; the build is remembered. Both arguments are read
  // until the task ends: the caller keeps them while it awaits.
  virtual Task<Json> generateConfig(const VpnNode& node, const std::vector<VpnNode>& nodes) = 0;
  virtual std::string connectionFingerprint(const VpnNode& node, const std::vector<VpnNode>& nodes) const = 0;
  virtual MonitorPlan monitorPlan(const VpnNode& node, const std::vector<VpnNode>& nodes) const = 0;
  // The lock flag does not change the answer.
  virtual std::optional<VpnNode> cdnNodeFor(const VpnNode& node, const std::vector<VpnNode>& nodes,
                                            bool locked) const = 0;
  virtual TagIdentity parseOutboundTag(std::string_view tag) const = 0;
  virtual std::string startFailureBucket(std::string_view failure) const = 0;
  // The last build's tags, only for the server of that build.
  virtual std::vector<std::string> altProtocolTags(const VpnNode& node) const = 0;
  virtual std::vector<std::string> cdnFallbackTags(const VpnNode& node) const = 0;
  virtual std::vector<std::string> availableProtocols(const VpnNode& node, const std::vector<VpnNode>& nodes) const = 0;
};

}  // namespace talpex
