#pragma once

#include "app/platform/network_interfaces.h"

namespace talpex {

// The interface list of getifaddrs(3).
class LinuxNetworkInterfaces final : public NetworkInterfaces {
 public:
  std::vector<InterfaceAddress> addresses() const override;
};

}  // namespace talpex
