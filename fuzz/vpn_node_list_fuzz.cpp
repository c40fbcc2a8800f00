// A node list as the backend sends it (the array under "data"): every
// element through the record reader, in order, then the helpers that work on
// the whole list (families, fingerprints, CDN lines) and one configuration
// build for its first node, as the proxy-core adapter would run them.
#include <algorithm>

#include "app/core/runtime/errors.h"
#include "app/features/vpn/core/config_generator.h"
#include "app/features/vpn/core/xray_cdn.h"
#include "app/features/vpn/core/xray_config_builder.h"
#include "fuzz/fuzz_support.h"

using namespace talpex;

namespace vpn_node_list_fuzz {

namespace {

// A node list of a few hundred nodes is tens of KiB.
constexpr std::size_t kMaxInput = 256 << 10;

std::optional<std::vector<VpnNode>> readList(std::string_view text) {
  try {
    const Json list = json_read::parse(text);
    if (!list.is_array()) return std::nullopt;
    std::vector<VpnNode> nodes;
    for (const auto& element : list) nodes.push_back(VpnNode::fromJson(element));
    return nodes;
  } catch (const FormatError&) {
    return std::nullopt;
  } catch (const TypeError&) {
    return std::nullopt;
  } catch (const RangeError&) {
    return std::nullopt;
  }
}

void buildFor(const VpnNode& node, const std::vector<VpnNode>& all) {
  XrayConfigOptions options;
  options.nodes = ConfigGenerator::nodeFamily(node, all);
  options.cdnNode = XrayCdn::nodeFor(node, all);
  if (options.cdnNode) options.edgeIps = XrayCdn::pickEdgeIps(options.cdnNode->edgeIps, true, 7);
  for (const auto& other : all) {
    if (options.altNodes.size() < 3 && other.id != node.id) options.altNodes.push_back(other);
  }
  try {
    const auto result = XrayConfigBuilder::build(options);
    (void)result.toJson().dump();
  } catch (const StateError&) {
    // no buildable line for this node
  }
}

}  // namespace

TALPEX_FUZZ_TARGET(vpn_node_list, data, size) {
  if (size > kMaxInput) return 0;
  const auto nodes = readList(fuzz::text(data, size));
  if (!nodes || nodes->empty()) return 0;
  // The adapter works on the chosen node; a few of them cover every branch.
  const std::size_t looked = std::min<std::size_t>(nodes->size(), 16);
  for (std::size_t i = 0; i < looked; ++i) {
    const VpnNode& node = (*nodes)[i];
    const auto family = ConfigGenerator::nodeFamily(node, *nodes);
    fuzz::check(!family.empty() && family.front() == node && family.size() <= 4, "a family is the node and 3 backups at most");
    (void)ConfigGenerator::connectionFingerprint(node, *nodes);
    if (auto v6 = ConfigGenerator::usableAddressV6(node)) {
      fuzz::check(std::none_of(v6->begin(), v6->end(), [](char c) { return c >= 'A' && c <= 'Z'; }),
                  "a usable IPv6 address is lower-case");
    }
    if (auto cdn = XrayCdn::nodeFor(node, *nodes)) {
      fuzz::check(XrayConfigBuilder::isCdnBuildable(*cdn), "the CDN node found is buildable");
      const auto ips = XrayCdn::pickEdgeIps(cdn->edgeIps, true, 7);
      fuzz::check(ips.size() <= 2, "two edge addresses at most");
      (void)XrayConfigBuilder::cdnLines(*cdn, ips);
    }
  }
  buildFor(nodes->front(), *nodes);
  return 0;
}

}  // namespace vpn_node_list_fuzz
