#include "testing/net_namespace.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace talpex::testkit::net_namespace {

void enterPrivate() {
  static bool entered = false;
  if (entered) return;
  if (::unshare(CLONE_NEWNET) != 0) {
    throw std::runtime_error(std::string("cannot enter a private network namespace (needs root): ") +
                             std::strerror(errno));
  }
  // The same as `ip link set lo up`, without depending on the program.
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (!up) throw std::runtime_error(std::string("cannot bring up lo: ") + std::strerror(error));
  // Ports the kernel picks (listeners on port 0, outgoing connections) stay
  // clear of the product's fixed ports (39302, 39303, 39310 and up, 2080), so
  // a fixed-port peer started later never finds its port taken. The range
  // belongs to the new namespace only.
  std::ofstream range("/proc/sys/net/ipv4/ip_local_port_range");
  range << "40000 60999\n";
  range.close();
  if (!range) throw std::runtime_error("cannot set the private namespace's local port range");
  entered = true;
}

}  // namespace talpex::testkit::net_namespace
