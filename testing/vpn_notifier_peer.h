#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/features/vpn/providers/vpn_notifier.h"

namespace talpex {

// What tests reach inside VpnNotifier and its NodeList: the watchers of the
// running tunnel, the account generation and the node list's own steps.
struct VpnNotifierPeer {
  static bool hasMonitor(const VpnNotifier& n) { return n._monitor != nullptr; }
  static bool liveCheckRunning(const VpnNotifier& n) { return n._liveCheckTimer != nullptr; }
  static int liveCheckMisses(const VpnNotifier& n) { return n._misses; }
  // A status query of the live check is out (or the stop after a death).
  static bool liveCheckInFlight(const VpnNotifier& n) { return n._liveCheck.valid() && !n._liveCheck.done(); }
  static std::uint64_t generation(const VpnNotifier& n) { return n._nodes.generation(); }

  static Task<bool> refreshNodesFromApi(VpnNotifier& n, std::optional<std::string> lastId, std::uint64_t gen,
                                        bool measureLatency = true) {
    return n._nodes._refreshFromApi(std::move(lastId), gen, measureLatency);
  }
  static Task<void> refreshNodesWhenAllLinesDown(VpnNotifier& n) { return n._nodes.refreshWhenAllLinesDown(); }
  static Task<void> refreshNodesOnCdnSwitch(VpnNotifier& n, std::string nodeId) {
    return n._nodes.refreshOnCdnSwitch(std::move(nodeId));
  }
  static Task<std::int64_t> pingNode(VpnNotifier& n, VpnNode node) { return n._nodes._pingNode(std::move(node)); }
};

}  // namespace talpex
