#pragma once

#include <vector>

#include "app/core/runtime/json_read.h"
#include "app/features/vpn/core/xray_config_options.h"
#include "app/features/vpn/data/vpn_node.h"

// Proxy-core configurations of a chosen size, built as a tunnel start builds
// them (XrayCore::baseOptions and what the adapter fills in), for the
// benchmarks and for the tests that need a real configuration's size.
namespace talpex::testkit::generated_config {

// Node `i` of a list: a VLESS node with a Reality key (an IPv6 address too
// when `v6`), or a Hysteria2 backup with port hopping.
VpnNode vlessNode(int i, bool v6);
VpnNode hy2Node(int i);
// `count` nodes: VLESS (every fourth with IPv6) and Hysteria2 in turn.
std::vector<VpnNode> nodeList(int count);

// The adapter's fixed options with what it fills in at every generation
// (rule folder, probe credentials, domain suffixes), no nodes.
XrayConfigOptions adapterOptions();
// adapterOptions() with what a signed-in user's generation adds: the
// backend's direct domains, a short site filter, the connectivity check.
XrayConfigOptions options();

// The configuration of nodeList(count).
Json build(int count);

}  // namespace talpex::testkit::generated_config
