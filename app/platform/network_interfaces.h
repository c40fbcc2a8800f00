#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace talpex {

// An interface and one of its addresses (network order): 16 bytes for
// IPv6, or 4 bytes for IPv4 in the first four of `address`.
struct InterfaceAddress {
  std::string name;
  std::array<unsigned char, 16> address{};
  std::size_t length = 16;
  bool isIpv4() const { return length == 4; }
};

// The machine's network interfaces.
class NetworkInterfaces {
 public:
  virtual ~NetworkInterfaces() = default;

  // Every IPv4 and IPv6 address of every interface, in one listing; throws
  // SocketError when the list cannot be read.
  virtual std::vector<InterfaceAddress> addresses() const = 0;

  // The IPv6 ones of addresses().
  std::vector<InterfaceAddress> ipv6Addresses() const {
    std::vector<InterfaceAddress> out;
    for (auto& a : addresses()) {
      if (!a.isIpv4()) out.push_back(std::move(a));
    }
    return out;
  }
};

}  // namespace talpex
