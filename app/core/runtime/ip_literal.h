#pragma once

#include <optional>
#include <string_view>

#include <boost/asio/ip/address.hpp>

namespace talpex::ip_literal {

// The one reading of "is this text an IP address": an IPv4 dotted quad (no
// shorthand forms such as "127.1") or an IPv6 address without brackets. An
// IPv6 literal may carry a zone, "%" and then an interface name or number
// ("fe80::1%lo", "fe80::1%2"): such a scoped literal is still an address,
// never a host name; its scope id is the interface's index (0 when no such
// interface exists here). Anything else, host names included: nullopt.
std::optional<boost::asio::ip::address> parse(std::string_view text);

inline bool isLiteral(std::string_view text) { return parse(text).has_value(); }
// A dotted quad; an IPv6 literal without a zone.
bool isIpv4(std::string_view text);
bool isIpv6(std::string_view text);

// An IPv6 literal with a zone: it names an address on this machine's own
// link only.
bool isScoped(std::string_view text);

}  // namespace talpex::ip_literal
