#pragma once

#include <string>

#include "app/features/vpn/data/vpn_status.h"

namespace talpex {

// The tunnel as the remote-control coordinator needs it: connecting is
// `busy`, an error counts as `disconnected`.
enum class RemoteControlVpnState { disconnected, busy, connected };

namespace remote_control_vpn_state {

RemoteControlVpnState fromVpnStatus(VpnStatus status);
// "RemoteControlVpnState." followed by the value's name.
std::string toString(RemoteControlVpnState state);

}  // namespace remote_control_vpn_state
}  // namespace talpex
