#include "app/core/api/edge/edge_address.h"

#include "app/core/runtime/ip_literal.h"

namespace talpex::edge_address {

// A zone names a link of this machine; an address from a channel list
// cannot mean one.
bool isIpLiteral(std::string_view text) { return ip_literal::isLiteral(text) && !ip_literal::isScoped(text); }

bool isIpv4Literal(std::string_view text) {
  const auto address = ip_literal::parse(text);
  return address && address->is_v4();
}

}  // namespace talpex::edge_address
