/*
 * Builds proxy configurations of a chosen size from made-up nodes whose fields depend only on
 * their index. build() takes options(), which extends adapterOptions(), adds the mixed nodes of
 * nodeList() and hands the result to XrayConfigBuilder.
 */
#include "testing/generated_config.h"

#include <string>

#include "app/features/vpn/core/config_generator.h"
#include "app/features/vpn/core/xray_config_builder.h"
#include "app/features/vpn/core/xray_core.h"

namespace talpex::testkit::generated_config {

VpnNode vlessNode(int i, bool v6) {
  VpnNode n;
  n.id = "n" + std::to_string(i);
  n.name = n.id;
  n.address = "203.0." + std::to_string(113 + i / 250) + "." + std::to_string(i % 250 + 1);
  if (v6) n.addressV6 = "2001:db8::" + std::to_string(i + 1);
  n.port = 443;
  n.protocol = "vless";
  // Adding to a twelve-digit number keeps the last UUID group at twelve digits: i = 7 gives
  // 100000000007.
  n.vlessUuid = "6f1c2b9e-0d7a-4d1e-9a63-" + std::to_string(100000000000 + i);
  n.serverName = "www.example.com";
  n.publicKey = "Xf3kq9W2bR8sP0tLmN4vC7yZ1aH6dE5gJ2uK8oQ3iB0";
  n.shortId = "6ba85179e30d4fc2";
  return n;
}

VpnNode hy2Node(int i) {
  // Address, port and the VLESS fields stay as vlessNode() set them; only what follows differs.
  VpnNode n = vlessNode(i, false);
  n.id = "hy2-n" + std::to_string(i);
  n.protocol = "hysteria2";
  n.isBackup = true;
  n.hysteria2Password = "hy2-password";
  n.pinnedPeerCertSha256 = "3b7e1f0c9a2d4e6f8a1b3c5d7e9f0a2b4c6d8e0f1a3b5c7d9e1f3a5b7c9d1e3f";
  n.hysteria2HopStart = 20000;
  n.hysteria2HopEnd = 30000;
  return n;
}

std::vector<VpnNode> nodeList(int count) {
  std::vector<VpnNode> nodes;
  nodes.reserve(static_cast<std::size_t>(count));
  // For a count of 4, node 0 is VLESS with IPv6, node 2 VLESS without it, and nodes 1 and 3 are
  // Hysteria2.
  for (int i = 0; i < count; ++i) nodes.push_back(i % 2 ? hy2Node(i) : vlessNode(i, i % 4 == 0));
  return nodes;
}

XrayConfigOptions adapterOptions() {
  XrayConfigOptions o = XrayCore::baseOptions();
  o.assetDir = "/home/user/.local/share/talpex/rules";
  o.probeUser = "0123456789abcdef";
  o.probePass = "0123456789abcdef0123456789abcdef";
  o.domainSuffixes = ConfigGenerator::loadDomainSuffixesNow();
  return o;
}

XrayConfigOptions options() {
  XrayConfigOptions o = adapterOptions();
  o.backendDirectDomains = {"direct.example", "cdn.direct.example"};
  o.bypass = ConfigGenerator::parseBypassDomains("example.org\n.exact.example\n10.0.0.0/8\n");
  o.connectivityCheckUrl = "https://www.gstatic.com/generate_204";
  return o;
}

Json build(int count) {
  XrayConfigOptions o = options();
  o.nodes = nodeList(count);
  return XrayConfigBuilder::build(o).config;
}

}  // namespace talpex::testkit::generated_config
