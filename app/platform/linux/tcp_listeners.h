#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The machine's listening TCP sockets as the kernel lists them in
// /proc/net/tcp and /proc/net/tcp6: address, port, owner and inode, with no
// need to look into another user's /proc/<pid>/fd (which takes ptrace rights).
namespace talpex::tcp_listeners {

struct Listener {
  // IPv6, an IPv4 address as its mapped form (::ffff:a.b.c.d), so that both
  // tables compare alike.
  in6_addr address{};
  std::uint16_t port = 0;
  uid_t uid = 0;
  std::uint64_t inode = 0;
};

// The sockets in LISTEN state of one table's text (`v6`: tcp6's layout).
// The heading and any line that is not a whole entry are skipped.
std::vector<Listener> parse(std::string_view table, bool v6);

// Both tables as they are now; a table that cannot be read counts as empty.
std::vector<Listener> now();

// "127.0.0.1", "::1" (no brackets) as a listener's address; none for
// anything else.
std::optional<in6_addr> addressOf(const std::string& host);
// Whether a listener on `listened` takes connections to `address`: the same
// address, or a wildcard of its family (0.0.0.0 for IPv4, and :: for both,
// since an IPv6 wildcard may be dual-stack).
bool takes(const in6_addr& listened, const in6_addr& address);
bool same(const in6_addr& a, const in6_addr& b);
// "127.0.0.1:39302" or "[::1]:39302".
std::string endpoint(const in6_addr& address, std::uint16_t port);

}  // namespace talpex::tcp_listeners
