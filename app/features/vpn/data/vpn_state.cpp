/*
 * Derives a new tunnel state by copying the old one and moving in the supplied values.
 */
#include "app/features/vpn/data/vpn_state.h"

namespace talpex {

const VpnState& VpnState::initial() {
  static const VpnState state;
  return state;
}

VpnState VpnState::copyWith(Changes c) const {
  VpnState next = *this;
  if (c.status) next._status = *c.status;
  // An empty optional means "keep", so a current node can be replaced here but not cleared, unlike
  // the error.
  if (c.currentNode) next._currentNode = std::move(*c.currentNode);
  if (c.nodes) next._nodes = std::move(*c.nodes);
  if (c.error.given()) next._error = c.error.value();
  if (c.nodeLatencies) next._nodeLatencies = std::move(*c.nodeLatencies);
  if (c.degraded) next._degraded = *c.degraded;
  if (c.viaCdn) next._viaCdn = *c.viaCdn;
  if (c.tempAuto) next._tempAuto = *c.tempAuto;
  return next;
}

}  // namespace talpex
