#include "testing/free_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace talpex::testkit::free_port {

namespace {

bool ipv6Usable() {
  // Port 0 leaves the number to the kernel, so a busy port cannot fail this probe. The answer is
  // kept for the whole process.
  static const bool usable = canBind("::1", 0);
  return usable;
}

}  // namespace

bool canBind(const std::string& address, unsigned port) {
  const bool v6 = address.find(':') != std::string::npos;
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  bool ok = false;
  if (v6) {
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(static_cast<std::uint16_t>(port));
    ok = ::inet_pton(AF_INET6, address.c_str(), &sa.sin6_addr) == 1 &&
         ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  } else {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    ok = ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) == 1 &&
         ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  ::close(fd);
  return ok;
}

std::vector<std::string> sharedAddresses() {
  std::vector<std::string> out;
  for (int i = 1; i <= 7; ++i) out.push_back("127.0.0." + std::to_string(i));
  if (ipv6Usable()) out.push_back("::1");
  return out;
}

unsigned sharedFreePort() {
  const auto addresses = sharedAddresses();
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.2", &sa.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    // The bind asked for port 0, so the kernel's choice is known only from getsockname().
    const unsigned port = ntohs(sa.sin_port);
    bool all = true;
    for (const auto& a : addresses) all = all && canBind(a, port);
    if (all) return port;
  }
  throw std::runtime_error("no port is free on all of 127.0.0.1-7");
}

}  // namespace talpex::testkit::free_port
