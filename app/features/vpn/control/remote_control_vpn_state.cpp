/*
 * Reduces the tunnel's status to the three values remote control works with and renders them as
 * text; both mappings are pure, and both fall back to disconnected.
 */
#include "app/features/vpn/control/remote_control_vpn_state.h"

namespace talpex::remote_control_vpn_state {

RemoteControlVpnState fromVpnStatus(VpnStatus status) {
  switch (status) {
    case VpnStatus::connected: return RemoteControlVpnState::connected;
    case VpnStatus::connecting: return RemoteControlVpnState::busy;
    case VpnStatus::disconnected:
    case VpnStatus::error: return RemoteControlVpnState::disconnected;
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return RemoteControlVpnState::disconnected;
}

std::string toString(RemoteControlVpnState state) {
  switch (state) {
    case RemoteControlVpnState::disconnected: return "RemoteControlVpnState.disconnected";
    case RemoteControlVpnState::busy: return "RemoteControlVpnState.busy";
    case RemoteControlVpnState::connected: return "RemoteControlVpnState.connected";
  }
  return "RemoteControlVpnState.disconnected";
}

}  // namespace talpex::remote_control_vpn_state
