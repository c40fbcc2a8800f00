#pragma once

#include <string_view>

namespace talpex::edge_address {

// True for an IPv4 (dotted quad) or IPv6 address literal as ip_literal reads
// them, without a zone; host names are not.
bool isIpLiteral(std::string_view text);
bool isIpv4Literal(std::string_view text);

}  // namespace talpex::edge_address
