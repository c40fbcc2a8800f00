#pragma once

#include <array>
#include <string>
#include <vector>

namespace talpex {

// An interface and one of its IPv6 addresses (16 bytes, network order).
struct InterfaceAddress {
  std::string name;
  std::array<unsigned char, 16> address{};
};

// The machine's network interfaces.
class NetworkInterfaces {
 public:
  virtual ~NetworkInterfaces() = default;

  // Every IPv6 address of every interface; throws SocketError when the
  // list cannot be read.
  virtual std::vector<InterfaceAddress> ipv6Addresses() const = 0;
};

}  // namespace talpex
