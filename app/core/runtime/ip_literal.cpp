/*
 * Reads IP address text by handing the part before any "%" to inet_pton and resolving the part
 * after it to a scope id. The three yes/no questions all go through parse(), so they cannot
 * disagree with it about what an address is.
 */
#include "app/core/runtime/ip_literal.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <charconv>
#include <cstring>
#include <string>

namespace talpex::ip_literal {

namespace {

constexpr std::size_t kLongestLiteral = 64;

bool isZoneText(std::string_view zone) {
  // IF_NAMESIZE counts the terminating NUL, so a zone of exactly that length is already too long
  // for an interface name.
  if (zone.empty() || zone.size() >= IF_NAMESIZE) return false;
  for (const char c : zone) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

unsigned long scopeOf(std::string_view zone) {
  unsigned long number = 0;
  const auto [end, ec] = std::from_chars(zone.data(), zone.data() + zone.size(), number);
  // The number counts only if it uses up the whole zone: "2" is index 2, while "2a" is looked up
  // as an interface name.
  if (ec == std::errc() && end == zone.data() + zone.size()) return number;
  return ::if_nametoindex(std::string(zone).c_str());
}

}  // namespace

std::optional<boost::asio::ip::address> parse(std::string_view text) {
  if (text.empty() || text.size() > kLongestLiteral) return std::nullopt;
  const auto percent = text.find('%');
  const std::string bare(text.substr(0, percent));
  if (percent == std::string_view::npos) {
    in_addr v4{};
    if (::inet_pton(AF_INET, bare.c_str(), &v4) == 1) return boost::asio::ip::address_v4(ntohl(v4.s_addr));
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, bare.c_str(), &v6) != 1) return std::nullopt;
  unsigned long scope = 0;
  if (percent != std::string_view::npos) {
    const auto zone = text.substr(percent + 1);
    if (!isZoneText(zone)) return std::nullopt;
    scope = scopeOf(zone);
  }
  boost::asio::ip::address_v6::bytes_type bytes{};
  std::memcpy(bytes.data(), &v6, bytes.size());
  return boost::asio::ip::address_v6(bytes, static_cast<boost::asio::ip::scope_id_type>(scope));
}

bool isScoped(std::string_view text) {
  return text.find('%') != std::string_view::npos && parse(text).has_value();
}

bool isIpv4(std::string_view text) {
  const auto address = parse(text);
  return address && address->is_v4();
}

bool isIpv6(std::string_view text) {
  const auto address = parse(text);
  // parse() accepts zones as well, so a scoped literal has to be ruled out here.
  return address && address->is_v6() && text.find('%') == std::string_view::npos;
}

}  // namespace talpex::ip_literal
