// The kernel's tables of TCP sockets (/proc/net/tcp and tcp6) read for
// their listeners, as the worker reads them before it answers a start: the
// first byte picks the table's layout (odd: tcp6), the rest is its text.
// Every listener read must be written back by the kernel's own format into
// a line that reads as the same listener, and no line gives more than one.
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "app/platform/linux/tcp_listeners.h"
#include "fuzz/fuzz_support.h"

using namespace talpex;

namespace tcp_listeners_fuzz {

namespace {

constexpr std::size_t kMaxInput = 64 << 10;

// The line the kernel would write for `l`.
std::string lineOf(const tcp_listeners::Listener& l, bool v6) {
  std::uint32_t words[4];
  std::memcpy(words, l.address.s6_addr, 16);
  const std::string address = v6 ? fmt::format("{:08X}{:08X}{:08X}{:08X}", words[0], words[1], words[2], words[3])
                                 : fmt::format("{:08X}", words[3]);
  return fmt::format("   0: {}:{:04X} 00000000:0000 0A 00000000:00000000 00:00000000 00000000 {} 0 {} 1\n", address,
                     l.port, l.uid, l.inode);
}

bool same(const tcp_listeners::Listener& a, const tcp_listeners::Listener& b) {
  return tcp_listeners::same(a.address, b.address) && a.port == b.port && a.uid == b.uid && a.inode == b.inode;
}

}  // namespace

TALPEX_FUZZ_TARGET(tcp_listeners, data, size) {
  if (size < 1 || size > kMaxInput) return 0;
  const bool v6 = (data[0] & 1) != 0;
  const std::string_view table = fuzz::text(data + 1, size - 1);
  const auto listeners = tcp_listeners::parse(table, v6);
  std::size_t lines = 1;
  for (const char c : table) lines += c == '\n' ? 1 : 0;
  fuzz::check(listeners.size() <= lines, "at most one listener a line");
  for (const auto& l : listeners) {
    const auto again = tcp_listeners::parse(lineOf(l, v6), v6);
    fuzz::check(again.size() == 1 && same(again[0], l), "a listener reads back from its own line");
    fuzz::check(!tcp_listeners::endpoint(l.address, l.port).empty(), "every listener has an endpoint");
  }
  return 0;
}

}  // namespace tcp_listeners_fuzz
