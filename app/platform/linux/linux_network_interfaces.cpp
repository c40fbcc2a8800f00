/*
 * Lists the IPv4 and IPv6 addresses of the machine's interfaces, one entry per address, so an
 * interface with several addresses appears several times.
 */
#include "app/platform/linux/linux_network_interfaces.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <ifaddrs.h>
#include <netinet/in.h>

#include "app/core/runtime/errors.h"

namespace talpex {

std::vector<InterfaceAddress> LinuxNetworkInterfaces::addresses() const {
  ifaddrs* raw = nullptr;
  if (::getifaddrs(&raw) != 0) throw SocketError(std::string("getifaddrs failed: ") + std::strerror(errno));
  // Frees the whole list on return or on a throw; names and addresses are copied out before that.
  const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> list(raw, &::freeifaddrs);
  std::vector<InterfaceAddress> out;
  for (const ifaddrs* it = list.get(); it != nullptr; it = it->ifa_next) {
    // getifaddrs gives a null address for some interfaces, so this test must precede reading the
    // family.
    if (it->ifa_addr == nullptr) continue;
    const int family = it->ifa_addr->sa_family;
    if (family != AF_INET6 && family != AF_INET) continue;
    InterfaceAddress a;
    a.name = it->ifa_name ? it->ifa_name : "";
    if (family == AF_INET6) {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
      std::memcpy(a.address.data(), &sin6->sin6_addr, 16);
    } else {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
      std::memcpy(a.address.data(), &sin->sin_addr, 4);
      // Only the first 4 bytes of the address are filled here, and length says so.
      a.length = 4;
    }
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace talpex
