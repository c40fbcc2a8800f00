/*
 * Puts the caller in a network namespace of its own and prepares its loopback interface.
 * enterPrivate() unshares first, then brings up `lo` and narrows the kernel's port range, since
 * both settings belong to the namespace the caller is in at that moment. Addresses are added
 * through a hand-built rtnetlink message, while ip() runs the command-line tool.
 */
#include "testing/net_namespace.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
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

#include "app/core/runtime/unique_fd.h"

namespace talpex::testkit::net_namespace {
namespace {

[[noreturn]] void fail(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

// One RTM_NEWADDR request and its acknowledgement.
struct AddressRequest {
  nlmsghdr header;
  ifaddrmsg message;
  // Room for the attributes that appendAttribute() adds without a bounds check of its own. An IPv4
  // one takes 8 bytes (4 of header, 4 of address), so the two used here fill 16 of the 64.
  char attributes[64];
};

void appendAttribute(AddressRequest& request, unsigned short type, const void* data, std::size_t size) {
  // The attribute goes at the aligned end of the message, and nlmsg_len then moves past it, so
  // calls can follow one another. The length starts at 24 (16 of header, 8 of ifaddrmsg); one IPv4
  // address makes it 32, a second 40.
  auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) + NLMSG_ALIGN(request.header.nlmsg_len));
  attribute->rta_type = type;
  attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
  std::memcpy(RTA_DATA(attribute), data, size);
  request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
}

}  // namespace

void enterPrivate() {
  static bool entered = false;
  // Another unshare would move the caller to a fresh namespace, away from the listeners already
  // opened in this one.
  if (entered) return;
  if (::unshare(CLONE_NEWNET) != 0) fail("cannot enter a private network namespace (needs root)", errno);
  bringUpLoopback();
  // Ports the kernel picks (listeners on port 0, outgoing connections) stay
  // clear of the product's fixed ports (39302, 39303, 39310 and up, 2080), so
  // a fixed-port peer started later never finds its port taken. The range
  // belongs to the new namespace only.
  if (!reserveFixedPorts()) throw std::runtime_error("cannot set the private namespace's local port range");
  entered = true;
}

void bringUpLoopback() {
  const UniqueFd fd(::socket(AF_INET, SOCK_DGRAM, 0));
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  // The flags are read first so that writing them back with IFF_UP added keeps the others. The
  // comma expression sets the bit only after a successful read.
  const bool up = fd.get() >= 0 && ::ioctl(fd.get(), SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags |= IFF_UP, ::ioctl(fd.get(), SIOCSIFFLAGS, &request) == 0);
  if (!up) fail("cannot bring up lo", errno);
}

void addLoopbackAddress(const std::string& address) {
  in_addr ipv4{};
  if (::inet_pton(AF_INET, address.c_str(), &ipv4) != 1) throw std::runtime_error("not an IPv4 address: " + address);
  const UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (fd.get() < 0) fail("cannot open rtnetlink", errno);
  AddressRequest request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
  request.header.nlmsg_type = RTM_NEWADDR;
  // NLM_F_ACK asks for an answer on success too, which the recv() below waits for. NLM_F_EXCL
  // turns an address that is already there into EEXIST, accepted at the end.
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL;
  request.header.nlmsg_seq = 1;
  request.message.ifa_family = AF_INET;
  request.message.ifa_prefixlen = 32;
  request.message.ifa_scope = RT_SCOPE_HOST;
  request.message.ifa_index = ::if_nametoindex("lo");
  appendAttribute(request, IFA_LOCAL, &ipv4, sizeof ipv4);
  appendAttribute(request, IFA_ADDRESS, &ipv4, sizeof ipv4);
  if (::send(fd.get(), &request, request.header.nlmsg_len, 0) < 0) fail("cannot add " + address + " to lo", errno);
  char reply[512];
  const ssize_t n = ::recv(fd.get(), reply, sizeof reply, 0);
  if (n < 0) fail("no answer adding " + address + " to lo", errno);
  const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
  if (n < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr))) || header->nlmsg_type != NLMSG_ERROR) return;
  // The kernel reports a negative errno, or 0 as the plain acknowledgement, so the sign is flipped
  // before comparing with EEXIST.
  const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
  if (error != 0 && error != EEXIST) fail("cannot add " + address + " to lo", error);
}

bool reserveFixedPorts() {
  std::ofstream range("/proc/sys/net/ipv4/ip_local_port_range");
  range << "40000 60999\n";
  // The text may sit in the stream's buffer until the close, so only after it does the stream
  // state show whether the kernel took the range.
  range.close();
  return static_cast<bool>(range);
}

CommandResult ip(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/sbin/ip"};
  if (::access(argv[0].c_str(), X_OK) != 0) argv[0] = "/sbin/ip";
  argv.insert(argv.end(), args.begin(), args.end());
  return runCommand(argv);
}

}  // namespace talpex::testkit::net_namespace
