#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/random_source.h"
#include "app/features/vpn/data/vpn_node.h"
#include "app/platform/network_interfaces.h"

namespace talpex {

// The CDN node of a server and the choice of its edge addresses.
class XrayCdn {
 public:
  // The id without the first of "hy2-", "st-", "atls-", "cdn-" it starts with.
  static std::string physicalIdOf(std::string_view id);
  // The first CDN-buildable node with id "cdn-" + physical id, or none.
  static std::optional<VpnNode> nodeFor(const VpnNode& node, const std::vector<VpnNode>& all);

  // The process-wide edge-address seed in [0, 2^31 - 1], drawn at first read.
  static std::int64_t seed();
  // Draws, stores and returns a new seed.
  static std::int64_t rotateSeed();
  // Tests: the source the seed is drawn from (null: the built-in one), and
  // a fixed seed (none: draw again at the next read).
  static void setSeedRandomForTesting(std::shared_ptr<RandomSource> random);
  static void setSeedForTesting(std::optional<std::int64_t> seed);

  // At most two valid addresses; one seed and one input give one answer.
  static std::vector<std::string> pickEdgeIps(const std::optional<std::vector<std::string>>& ips,
                                              bool ipv6Allowed, std::int64_t seed);

  using InterfaceAddress = talpex::InterfaceAddress;
  // Whether an interface other than the app's own TUN adapter has a global
  // unicast (2000::/3) IPv6 address. Never fails.
  static Task<bool> hasUsableIpv6();
  static bool hasUsableIpv6In(const std::vector<InterfaceAddress>& addresses);
  // The machine's IPv6 addresses; throws when listing fails.
  static std::vector<InterfaceAddress> listIpv6Addresses();
};

}  // namespace talpex
