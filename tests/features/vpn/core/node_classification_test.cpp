// Which nodes the core can dial, CDN nodes and their ALPN lists.
#include <gtest/gtest.h>

#include "app/features/vpn/core/xray_config_builder.h"
#include "testing/node_fixtures.h"

namespace node_classification_test {

using namespace talpex;
using namespace talpex::testnodes;

using Ids = std::vector<std::string>;

TEST(NodeClassification, IsBuildableTable) {
  VpnNode blankPin = hy2("h");
  // Space, tab and the ideographic space U+3000 together: a trim that knows only ASCII blanks
  // would leave the last one and take the pin for a real one.
  blankPin.pinnedPeerCertSha256 = " \t\u3000";
  VpnNode noPin = hy2("h");
  noPin.pinnedPeerCertSha256.reset();
  // Protocol names are matched with their exact case, and a hy2 node also needs a pin that is not
  // blank. A CDN node is refused here although isCdnBuildable accepts the same kind of node.
  const std::pair<VpnNode, bool> cases[] = {
      {vless("v"), true},
      {hy2("h"), true},
      {blankPin, false},
      {noPin, false},
      {withProtocol(vless("v"), "VLESS"), false},
      {withProtocol(hy2("h"), "Hysteria2"), false},
      {withProtocol(vless("v"), "shadowtls"), false},
      {withProtocol(vless("v"), "anytls"), false},
      {cdn("cdn-v"), false},
  };
  for (const auto& [n, ok] : cases) EXPECT_EQ(XrayConfigBuilder::isBuildable(n), ok) << n.protocol;
}

TEST(NodeClassification, CdnAlpnsTable) {
  struct Case {
    std::optional<Ids> in;
    Ids out;
  };
  // No list and an empty list both mean the default pair. A given list is trimmed, lower-cased,
  // cut down to h2 and h3 and freed of repeats, in its own order: "H2", " h3 ", "h2", "http/1.1"
  // gives h2, h3. If nothing survives, the result stays empty and does not fall back to the
  // default.
  const Case cases[] = {
      {std::nullopt, {"h3", "h2"}},
      {Ids{}, {"h3", "h2"}},
      {Ids{"H2", " h3 ", "h2", "http/1.1"}, {"h2", "h3"}},
      {Ids{"spdy", "http/1.1"}, {}},
      {Ids{"h2"}, {"h2"}},
      {Ids{"\u00a0H3\t"}, {"h3"}},
  };
  for (const auto& c : cases) {
    VpnNode n = cdn("cdn-x");
    n.xhttpAlpn = c.in;
    EXPECT_EQ(XrayConfigBuilder::cdnAlpns(n), c.out);
  }
}

TEST(NodeClassification, CdnNodeAndCdnBuildableTable) {
  // Each row changes one field of a fresh buildable node, so a false result points at that field
  // alone.
  auto with = [](auto change) {
    VpnNode n = cdn("cdn-x");
    change(n);
    return n;
  };
  const std::pair<VpnNode, bool> buildable[] = {
      {cdn("cdn-x"), true},
      {with([](VpnNode& n) { n.xhttpHost.reset(); }), true},
      {with([](VpnNode& n) { n.vlessUuid = "  "; }), false},
      {with([](VpnNode& n) { n.address = " "; }), false},
      {with([](VpnNode& n) { n.xhttpPath.reset(); }), false},
      {with([](VpnNode& n) { n.xhttpPath = "\t"; }), false},
      {with([](VpnNode& n) { n.xhttpAlpn = Ids{"http/1.1"}; }), false},
      {with([](VpnNode& n) { n.id = "x"; }), false},
      {with([](VpnNode& n) { n.protocol = "vless"; }), false},
  };
  for (const auto& [n, ok] : buildable) {
    EXPECT_EQ(XrayConfigBuilder::isCdnBuildable(n), ok) << n.toString();
  }
  // Being a CDN node depends on the id prefix and the protocol, both with exact case; a missing
  // path only makes it unbuildable.
  EXPECT_TRUE(XrayConfigBuilder::isCdnNode(with([](VpnNode& n) { n.xhttpPath.reset(); })));
  EXPECT_FALSE(XrayConfigBuilder::isCdnNode(with([](VpnNode& n) { n.id = "CDN-x"; })));
  EXPECT_FALSE(XrayConfigBuilder::isCdnNode(with([](VpnNode& n) { n.protocol = "XHTTP"; })));
}

}  // namespace node_classification_test
