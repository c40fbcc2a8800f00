#include "app/platform/linux/linux_network_interfaces.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <ifaddrs.h>
#include <netinet/in.h>

#include "app/core/runtime/errors.h"

namespace talpex {

std::vector<InterfaceAddress> LinuxNetworkInterfaces::ipv6Addresses() const {
  ifaddrs* raw = nullptr;
  if (::getifaddrs(&raw) != 0) throw SocketError(std::string("getifaddrs failed: ") + std::strerror(errno));
  const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> list(raw, &::freeifaddrs);
  std::vector<InterfaceAddress> out;
  for (const ifaddrs* it = list.get(); it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET6) continue;
    InterfaceAddress a;
    a.name = it->ifa_name ? it->ifa_name : "";
    const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
    std::memcpy(a.address.data(), &sin6->sin6_addr, a.address.size());
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace talpex
