// One reading of IP literals for every caller: the dialler, the TLS name
// check, channel addresses and the VPN config builder.
#include <gtest/gtest.h>

#include "app/core/api/edge/edge_address.h"
#include "app/core/runtime/ip_literal.h"

namespace ip_literal_test {

using namespace talpex;

TEST(IpLiteral, OneReadingOfAddressesAndScopedLiterals) {
  struct Case {
    const char* text;
    bool literal;
    bool scoped;
  };
  const Case cases[] = {
      {"127.0.0.1", true, false}, {"::1", true, false},          {"2001:db8::7", true, false},
      {"fe80::1%lo", true, true}, {"fe80::1%2", true, true},     {"fe80::1%no-such-if0", true, true},
      {"fe80::1%", false, false}, {"fe80::1%l o", false, false}, {"1.2.3.4%lo", false, false},
      {"127.1", false, false},    {"[::1]", false, false},       {"api.test", false, false},
      {"", false, false},         {"1.2.3.4 ", false, false},    {"::1\r\n", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ip_literal::isLiteral(c.text), c.literal) << c.text;
    EXPECT_EQ(ip_literal::isScoped(c.text), c.scoped) << c.text;
    // A scoped literal is an address to the config builder (isLiteral), but
    // neither a plain IPv4 nor IPv6 address nor one a channel list may carry.
    EXPECT_EQ(ip_literal::isIpv4(c.text) || ip_literal::isIpv6(c.text), c.literal && !c.scoped) << c.text;
    EXPECT_EQ(edge_address::isIpLiteral(c.text), c.literal && !c.scoped) << c.text;
  }
  EXPECT_EQ(ip_literal::parse("fe80::1%lo")->to_v6().scope_id(), 1u) << "lo is interface 1";
  EXPECT_EQ(ip_literal::parse("fe80::1%7")->to_v6().scope_id(), 7u);
  EXPECT_TRUE(edge_address::isIpv4Literal("192.0.2.1"));
  EXPECT_FALSE(edge_address::isIpv4Literal("::1"));
}

}  // namespace ip_literal_test
