/*
 * Asks the kernel over a netlink socket for its links and keeps the tun, tap and WireGuard ones
 * that do not carry "talpex" in their name. list sends one dump request and reads replies until
 * the end marker, parseLink turns a link message into an adapter, and kindOf digs the kind out of
 * nested attributes. A list is returned only when the dump is complete; a failure or timeout
 * throws instead.
 */
#include "app/platform/linux/netlink_adapters.h"

#include <linux/if_link.h>
#include <linux/if_tun.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/utf_text.h"
#include "app/core/runtime/unique_fd.h"

namespace talpex {
namespace {

std::string operStateText(unsigned state) {
  // The state number is the index, so the order must stay as it is: 6 gives "up", while 7 is past
  // the end and gives "unknown".
  static const char* names[] = {"unknown", "notpresent", "down", "lowerlayerdown", "testing", "dormant", "up"};
  return state < std::size(names) ? names[state] : "unknown";
}

// The kind of a link from its IFLA_LINKINFO, with a tun's mode told apart.
std::string kindOf(const rtattr* linkInfo) {
  std::string kind;
  int tunType = 0;
  int left = static_cast<int>(RTA_PAYLOAD(linkInfo));
  // RTA_NEXT lowers left by each attribute's padded size, and RTA_OK stops the walk when the next
  // one would not fit. The inner loop needs its own count for the nested data.
  for (auto* a = static_cast<const rtattr*>(RTA_DATA(linkInfo)); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
    if (a->rta_type == IFLA_INFO_KIND) {
      // strnlen stops at the terminating zero but never reads past the payload if there is none.
      kind.assign(static_cast<const char*>(RTA_DATA(a)), strnlen(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a)));
    } else if (a->rta_type == IFLA_INFO_DATA) {
      int dataLeft = static_cast<int>(RTA_PAYLOAD(a));
      for (auto* d = static_cast<const rtattr*>(RTA_DATA(a)); RTA_OK(d, dataLeft); d = RTA_NEXT(d, dataLeft)) {
        if (d->rta_type == IFLA_TUN_TYPE && RTA_PAYLOAD(d) >= 1) tunType = *static_cast<const unsigned char*>(RTA_DATA(d));
      }
    }
  }
  // Decided after the loop, so the kind and its data may come in either order.
  if (kind == "tun" && tunType == IFF_TAP) return "tap";
  return kind;
}

void parseLink(const nlmsghdr* h, std::vector<VirtualAdapters::Adapter>& out) {
  const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
  int left = static_cast<int>(IFLA_PAYLOAD(h));
  VirtualAdapters::Adapter adapter;
  for (auto* a = IFLA_RTA(info); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
    if (a->rta_type == IFLA_IFNAME) {
      adapter.name.assign(static_cast<const char*>(RTA_DATA(a)), strnlen(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a)));
    } else if (a->rta_type == IFLA_OPERSTATE && RTA_PAYLOAD(a) >= 1) {
      adapter.operState = operStateText(*static_cast<const unsigned char*>(RTA_DATA(a)));
    } else if (a->rta_type == IFLA_LINKINFO) {
      adapter.kind = kindOf(a);
    }
  }
  // Links of another kind, or with no kind at all, are left out.
  if (adapter.kind != "tun" && adapter.kind != "tap" && adapter.kind != "wireguard") return;
  if (utf_text::asciiLower(adapter.name).find("talpex") != std::string::npos) return;
  if (adapter.operState.empty()) adapter.operState = "unknown";
  out.push_back(std::move(adapter));
}

// NLMSG_OK, with the length's sign made explicit: the macro compares the
// unsigned message length with the signed bytes left.
bool messageFits(const nlmsghdr* h, int left) {
  // left must be tested as signed first. NLMSG_NEXT subtracts the padded length, so a last message
  // of 30 bytes takes 32 and leaves -2, which as unsigned would pass for a huge remainder.
  return left >= static_cast<int>(sizeof(nlmsghdr)) && h->nlmsg_len >= sizeof(nlmsghdr) &&
         h->nlmsg_len <= static_cast<unsigned>(left);
}

}  // namespace

std::vector<VirtualAdapters::Adapter> NetlinkAdapters::list() {
  UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!fd.valid()) throw Error(fmt::format("netlink socket failed: {}", std::strerror(errno)));
  struct {
    nlmsghdr header;
    ifinfomsg body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETLINK;
  // The dump flag asks for all links instead of a single one.
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.body.ifi_family = AF_UNSPEC;
  if (::send(fd.get(), &request, sizeof request, 0) < 0) {
    throw Error(fmt::format("netlink request failed: {}", std::strerror(errno)));
  }
  std::vector<Adapter> out;
  std::vector<char> buffer(64 * 1024);
  // The kernel answers at once; the bounds keep a stuck reply from hanging.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (int messages = 0; messages < 100000; ++messages) {
    if (std::chrono::steady_clock::now() >= until) throw Error("netlink dump timed out");
    pollfd p{fd.get(), POLLIN, 0};
    // A timeout or an interrupted wait goes round again to the deadline check. Each wait lasts at
    // most a second, so the limit is overrun by about that much at worst.
    if (::poll(&p, 1, 1000) <= 0) continue;
    ssize_t n = ::recv(fd.get(), buffer.data(), buffer.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error(fmt::format("netlink read failed: {}", std::strerror(errno)));
    }
    int left = static_cast<int>(n);
    // One read may hold several messages, and the dump may need several reads, so links gather in
    // out across rounds.
    for (auto* h = reinterpret_cast<const nlmsghdr*>(buffer.data()); messageFits(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE) return out;
      if (h->nlmsg_type == NLMSG_ERROR) throw Error("netlink dump refused");
      if (h->nlmsg_type == RTM_NEWLINK) parseLink(h, out);
    }
  }
  // Reached when the rounds run out before the end marker; the partial list is dropped.
  throw Error("netlink dump did not end");
}

}  // namespace talpex
