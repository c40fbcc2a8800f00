/*
 * Copies the tunnel state field by field into a value of its own, so a field newly added to
 * VpnNode reaches the screens only once it is named here.
 */
#include "app/features/vpn/providers/vpn_snapshot.h"

namespace talpex {

VpnSnapshot::Node VpnSnapshot::Node::of(const VpnNode& node) {
  // Filled by position: the order must match Node's declaration.
  return Node{node.id, node.name, node.countryCode, node.countryName, node.isBackup};
}

VpnSnapshot VpnSnapshot::of(const VpnState& state) {
  VpnSnapshot snapshot;
  snapshot.status = state.status();
  snapshot.error = state.error();
  snapshot.degraded = state.degraded();
  snapshot.viaCdn = state.viaCdn();
  snapshot.tempAuto = state.tempAuto();
  if (state.currentNode()) snapshot.currentNode = Node::of(*state.currentNode());
  snapshot.nodes.reserve(state.nodes().size());
  for (const auto& node : state.nodes()) snapshot.nodes.push_back(Node::of(node));
  return snapshot;
}

}  // namespace talpex
