/*
 * Turns the kernel's socket tables into Listener records and compares their addresses. now() reads
 * both tables and parse() hands each line to readLine(), which takes the fields in their fixed
 * order and drops the line at the first one that does not fit. IPv4 addresses are stored in mapped
 * form by readLocal() and addressOf() alike, and takes() and endpoint() rely on that form. No
 * state is kept between calls.
 */
#include "app/platform/linux/tcp_listeners.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

namespace talpex::tcp_listeners {
namespace {

// The kernel's state number of a listening socket (TCP_LISTEN).
constexpr std::string_view kListen = "0A";

// The next run of non-blank characters of `rest`, which moves past it.
std::string_view nextField(std::string_view& rest) {
  // Leading blanks are skipped, so padded columns read like single-spaced ones. At the end of the
  // line the field is empty, which the number and state checks then refuse.
  const auto start = rest.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  const auto end = rest.find_first_of(" \t", start);
  const auto field = rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  return field;
}

// Exactly `text` as a number in `base`, or none.
template <typename Number>
std::optional<Number> number(std::string_view text, int base) {
  Number value{};
  const auto* end = text.data() + text.size();
  // from_chars stops at the first character that does not fit, so comparing its end with the
  // text's refuses "12x". A value too large for Number is refused through the error code.
  const auto [at, error] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || error != std::errc() || at != end) return std::nullopt;
  return value;
}

// "0100007F:9A66": the address's 32-bit words as the kernel prints them
// (each in this machine's byte order, so its bytes in memory are the
// address's), then the port.
bool readLocal(std::string_view text, bool v6, Listener& out) {
  const std::size_t words = v6 ? 4 : 1;
  // The exact length is checked before any substr: 8 + 5 = 13 characters for IPv4, 32 + 5 = 37 for
  // IPv6.
  if (text.size() != words * 8 + 5 || text[words * 8] != ':') return false;
  std::array<std::uint32_t, 4> raw{};
  for (std::size_t i = 0; i < words; ++i) {
    const auto word = number<std::uint32_t>(text.substr(i * 8, 8), 16);
    if (!word) return false;
    raw[i] = *word;
  }
  // The port is printed as a plain hexadecimal number and needs no byte swap: 9A66 is 39526.
  const auto port = number<std::uint16_t>(text.substr(words * 8 + 1), 16);
  if (!port) return false;
  if (v6) {
    std::memcpy(out.address.s6_addr, raw.data(), 16);
  } else {
    out.address = in6_addr{};
    out.address.s6_addr[10] = 0xff;
    out.address.s6_addr[11] = 0xff;
    // On a little-endian machine 0100007F lies in memory as 7F 00 00 01, so copying the word
    // unchanged gives 127.0.0.1.
    std::memcpy(out.address.s6_addr + 12, raw.data(), 4);
  }
  out.port = *port;
  return true;
}

// One entry: "<n>: local remote state queues timer retransmits uid timeout inode ...".
std::optional<Listener> readLine(std::string_view line, bool v6) {
  std::string_view rest = line;
  const auto slot = nextField(rest);
  // The heading ends here, because its first word has no closing colon.
  if (slot.size() < 2 || slot.back() != ':' || !number<unsigned>(slot.substr(0, slot.size() - 1), 10)) return std::nullopt;
  Listener out;
  if (!readLocal(nextField(rest), v6, out)) return std::nullopt;
  nextField(rest);  // the remote end
  // The state is checked before uid and inode, so other sockets are dropped without parsing those.
  if (nextField(rest) != kListen) return std::nullopt;
  for (int skipped = 0; skipped < 3; ++skipped) nextField(rest);  // queues, timer, retransmits
  const auto uid = number<uid_t>(nextField(rest), 10);
  nextField(rest);  // timeout
  const auto inode = number<std::uint64_t>(nextField(rest), 10);
  if (!uid || !inode) return std::nullopt;
  out.uid = *uid;
  out.inode = *inode;
  return out;
}

std::string readWhole(const char* path) {
  // Read to the end of the stream rather than by size, since files under /proc report a size of 0.
  // A failed open yields an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool isV4Mapped(const in6_addr& a) { return IN6_IS_ADDR_V4MAPPED(&a); }

}  // namespace

std::vector<Listener> parse(std::string_view table, bool v6) {
  std::vector<Listener> out;
  while (!table.empty()) {
    const auto end = table.find('\n');
    const auto line = table.substr(0, end);
    table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
    if (auto listener = readLine(line, v6)) out.push_back(*listener);
  }
  return out;
}

std::vector<Listener> now() {
  // The tables are read one after the other, so the result is not a single snapshot.
  auto out = parse(readWhole("/proc/net/tcp"), false);
  const auto v6 = parse(readWhole("/proc/net/tcp6"), true);
  out.insert(out.end(), v6.begin(), v6.end());
  return out;
}

std::optional<in6_addr> addressOf(const std::string& host) {
  in6_addr out{};
  in_addr v4{};
  // inet_pton accepts numeric addresses only, so a host name such as "localhost" gives none. Its
  // bytes are already in network order and are copied as they are.
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    out.s6_addr[10] = 0xff;
    out.s6_addr[11] = 0xff;
    std::memcpy(out.s6_addr + 12, &v4, 4);
    return out;
  }
  if (::inet_pton(AF_INET6, host.c_str(), &out) == 1) return out;
  return std::nullopt;
}

bool same(const in6_addr& a, const in6_addr& b) { return std::memcmp(a.s6_addr, b.s6_addr, 16) == 0; }

bool takes(const in6_addr& listened, const in6_addr& address) {
  if (same(listened, address) || same(listened, in6addr_any)) return true;
  in6_addr anyV4{};
  anyV4.s6_addr[10] = 0xff;
  anyV4.s6_addr[11] = 0xff;
  return isV4Mapped(address) && same(listened, anyV4);
}

std::string endpoint(const in6_addr& address, std::uint16_t port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (isV4Mapped(address)) {
    ::inet_ntop(AF_INET, address.s6_addr + 12, text, sizeof text);
    return fmt::format("{}:{}", text, port);
  }
  ::inet_ntop(AF_INET6, &address, text, sizeof text);
  return fmt::format("[{}]:{}", text, port);
}

}  // namespace talpex::tcp_listeners
