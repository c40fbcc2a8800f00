#pragma once

#include <string>

namespace talpex {

enum class VpnStatus { disconnected, connecting, connected, error };

namespace vpn_status {
// "VpnStatus." followed by the value's name.
std::string toString(VpnStatus s);
}  // namespace vpn_status

}  // namespace talpex
