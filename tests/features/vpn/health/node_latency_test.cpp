// Latency order: bands of 40 ms, then name and id by UTF-16 code units.
#include "app/features/vpn/health/node_latency.h"

#include <gtest/gtest.h>

#include "testing/node_fixtures.h"

namespace talpex {
namespace node_latency_test {
namespace {

// Starts from the shared vless fixture and changes only the name, so the order can depend on
// nothing but id, name and the latency map.
VpnNode named(const std::string& id, const std::string& name) {
  VpnNode n = testnodes::vless(id);
  n.name = name;
  return n;
}

std::vector<std::string> idsOf(const std::vector<VpnNode>& nodes) {
  std::vector<std::string> ids;
  for (const auto& n : nodes) ids.push_back(n.id);
  return ids;
}

TEST(NodeLatencyTest, SortsByBandThenNameThenId) {
  struct Case {
    const char* name;
    std::vector<VpnNode> nodes;
    // Keyed by node id. A node may have no entry, as "m" below, and then sorts with the failed
    // (-1) and zero ones.
    std::map<std::string, std::int64_t> latencies;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases = {
      {"one band of 40-79 ms by name, 39 ms first",
       {named("a", "Tokyo"), named("b", "Berlin"), named("c", "Oslo"), named("d", "Zurich")},
       {{"a", 45}, {"b", 79}, {"c", 41}, {"d", 39}},
       {"d", "b", "c", "a"}},
      {"failed, zero and missing come last, by name",
       {named("f", "Fail"), named("z", "Zero"), named("m", "Absent"), named("ok", "Slow")},
       {{"f", -1}, {"z", 0}, {"ok", 400}},
       {"ok", "m", "f", "z"}},
      {"same band and name: by id",
       {named("n2", "Same"), named("n10", "Same")},
       {{"n2", 5}, {"n10", 6}},
       {"n10", "n2"}},
      // U+FF5E sorts after U+1F600 by code point but before it by UTF-16 units.
      {"names by UTF-16 code units",
       {named("emoji", "\xF0\x9F\x98\x80"), named("tilde", "\xEF\xBD\x9E")},
       {},
       {"emoji", "tilde"}},
      {"empty list", {}, {}, {}},
  };
  // In the first case 45, 79 and 41 ms all divide down to band 1, so Berlin, Oslo, Tokyo go by
  // name, while 39 ms is band 0 and puts Zurich first. Ids compare as text: "n10" precedes "n2"
  // although it is 1 ms slower, since both are in band 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(idsOf(node_latency::sortNodesByLatency(c.nodes, c.latencies)), c.order);
  }
}

TEST(NodeLatencyTest, BandsAre40MsWideAndUnmeasuredIsLast) {
  EXPECT_EQ(node_latency::band(1), 0);
  EXPECT_EQ(node_latency::band(39), 0);
  EXPECT_EQ(node_latency::band(40), 1);
  EXPECT_EQ(node_latency::band(79), 1);
  // Plain division would put 0 in band 0, ahead of real measurements, so zero and negative values
  // need their own band.
  EXPECT_EQ(node_latency::band(0), node_latency::kUnmeasuredBand);
  EXPECT_EQ(node_latency::band(-1), node_latency::kUnmeasuredBand);
}

}  // namespace
}  // namespace node_latency_test
}  // namespace talpex
