#pragma once

#include <string>
#include <vector>

namespace talpex {

// The platform's virtual network adapters of other tunnel products.
class VirtualAdapters {
 public:
  struct Adapter {
    std::string name;
    std::string kind;       // "tun", "tap" or "wireguard"
    std::string operState;  // "up", "down", "unknown", ...
  };
  virtual ~VirtualAdapters() = default;
  // Throws Error when the system cannot be asked.
  virtual std::vector<Adapter> list() = 0;
};

}  // namespace talpex
