/*
 * Maps each tunnel status to a fixed text.
 */
#include "app/features/vpn/data/vpn_status.h"

namespace talpex::vpn_status {

std::string toString(VpnStatus s) {
  switch (s) {
    case VpnStatus::disconnected: return "VpnStatus.disconnected";
    case VpnStatus::connecting: return "VpnStatus.connecting";
    case VpnStatus::connected: return "VpnStatus.connected";
    case VpnStatus::error: return "VpnStatus.error";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "VpnStatus.unknown";
}

}  // namespace talpex::vpn_status
