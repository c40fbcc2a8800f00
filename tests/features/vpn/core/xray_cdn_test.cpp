// Physical ids, the CDN node of a server, edge-address choice and its seed,
// and the IPv6 check.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "app/core/runtime/seeded_random.h"
#include "app/features/vpn/core/xray_cdn.h"
#include "testing/run_task.h"
#include "testing/node_fixtures.h"

namespace xray_cdn_test {

using namespace talpex;
using namespace talpex::testnodes;

using Ids = std::vector<std::string>;

TEST(XrayCdn, PhysicalIdTable) {
  // At most one prefix is removed, and only at the very start: "hy2-st-n1" becomes "st-n1", not
  // "n1", and "xhy2-n1" stays whole. A bare prefix leaves an empty id.
  const std::pair<const char*, const char*> cases[] = {
      {"hy2-st-n1", "st-n1"}, {"st-hy2-n1", "hy2-n1"}, {"cdn-n1", "n1"},   {"atls-n1", "n1"},
      {"n1", "n1"},           {"cdn-", ""},            {"xhy2-n1", "xhy2-n1"}, {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(XrayCdn::physicalIdOf(in), out) << in;
}

TEST(XrayCdn, NodeForSkipsUnbuildableNodesWithTheWantedId) {
  // This node has the wanted id and stands before the good one in the list, so a search that
  // stopped at the first matching id would return it or nothing.
  VpnNode broken = cdn("cdn-n1", "broken.example");
  broken.xhttpPath = "  ";
  const VpnNode good = cdn("cdn-n1", "good.example");
  const VpnNode other = cdn("cdn-n2");
  // A backup's id resolves to its server's CDN node.
  auto found = XrayCdn::nodeFor(hy2("hy2-n1"), {other, broken, good});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->address, "good.example");
  EXPECT_FALSE(XrayCdn::nodeFor(vless("n1"), {other, broken}));
  EXPECT_FALSE(XrayCdn::nodeFor(vless("n3"), {other, good}));
  // The wanted id must carry the protocol too.
  EXPECT_FALSE(XrayCdn::nodeFor(vless("n1"), {withProtocol(good, "vless")}));
}

TEST(XrayCdn, PickEdgeIps) {
  EXPECT_TRUE(XrayCdn::pickEdgeIps(std::nullopt, true, 1).empty());
  EXPECT_TRUE(XrayCdn::pickEdgeIps(Ids{}, true, 1).empty());
  // Entries are trimmed before they are compared, so the first two count as one. The IPv6 entry is
  // kept only when the second argument is true.
  const Ids mixed = {"198.51.100.7", " 198.51.100.7 ", "not-an-ip", "2001:db8::7"};
  EXPECT_EQ(XrayCdn::pickEdgeIps(mixed, false, 7), Ids{"198.51.100.7"});
  EXPECT_EQ(XrayCdn::pickEdgeIps(mixed, true, 7), (Ids{"198.51.100.7", "2001:db8::7"}));
  // Two or fewer come back sorted.
  EXPECT_EQ(XrayCdn::pickEdgeIps(Ids{"198.51.100.9", "198.51.100.10"}, false, 7),
            (Ids{"198.51.100.10", "198.51.100.9"}));

  const Ids three = {"198.51.100.3", "198.51.100.1", "198.51.100.2"};
  // The same three addresses in another order, one with a blank in front; the pick may depend only
  // on the set of addresses and the seed.
  const Ids reordered = {"198.51.100.2", "198.51.100.3", " 198.51.100.1"};
  std::set<Ids> seen;
  for (std::int64_t seed : {0, 1, 2, 3, 4, 5, 6, 7, 42, 2147483647}) {
    const Ids picked = XrayCdn::pickEdgeIps(three, false, seed);
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_NE(picked[0], picked[1]);
    for (const auto& p : picked) EXPECT_NE(std::find(three.begin(), three.end(), p), three.end());
    EXPECT_EQ(XrayCdn::pickEdgeIps(three, false, seed), picked);
    EXPECT_EQ(XrayCdn::pickEdgeIps(reordered, false, seed), picked);  // input order does not matter
    seen.insert(picked);
  }
  // A function that returned the same pair for each seed would pass all the checks in the loop, so
  // this one is needed as well.
  EXPECT_GT(seen.size(), 1u);  // the seed does choose
}

TEST(XrayCdn, SeedIsDrawnOnceAndReplacedByRotate) {
  // The seed and its random source are static state shared with other tests. Clearing the seed
  // makes the next seed() call draw a new one.
  XrayCdn::setSeedForTesting(std::nullopt);
  XrayCdn::setSeedRandomForTesting(std::make_shared<SeededRandom>(99));
  const std::int64_t first = XrayCdn::seed();
  EXPECT_GE(first, 0);
  EXPECT_LE(first, 2147483647);
  EXPECT_EQ(XrayCdn::seed(), first);
  const std::int64_t next = XrayCdn::rotateSeed();
  EXPECT_EQ(XrayCdn::seed(), next);
  // The same source gives the same seeds.
  XrayCdn::setSeedForTesting(std::nullopt);
  // A new source with the same start value begins its sequence again, so the draw repeats the
  // first seed and not the rotated one.
  XrayCdn::setSeedRandomForTesting(std::make_shared<SeededRandom>(99));
  EXPECT_EQ(XrayCdn::seed(), first);
  XrayCdn::setSeedForTesting(12345);
  EXPECT_EQ(XrayCdn::seed(), 12345);
  // Puts the static state back, so later tests in this process do not inherit the fixed seed or
  // the source.
  XrayCdn::setSeedRandomForTesting(nullptr);
  XrayCdn::setSeedForTesting(std::nullopt);
}

TEST(XrayCdn, UsableIpv6IgnoresTheOwnAdapter) {
  auto addr = [](const char* name, const char* text) {
    XrayCdn::InterfaceAddress a;
    a.name = name;
    // The result of inet_pton is not checked, so the texts below have to be valid IPv6 literals.
    inet_pton(AF_INET6, text, a.address.data());
    return a;
  };
  EXPECT_FALSE(XrayCdn::hasUsableIpv6In({}));
  // One entry for each reason to refuse: the own adapter, loopback, link-local (fe80::) and unique
  // local (fd00::).
  EXPECT_FALSE(XrayCdn::hasUsableIpv6In({addr("Talpex-Tun", "2001:db8::1"), addr("lo", "::1"),
                                         addr("eth0", "fe80::1"), addr("eth0", "fd00::1")}));
  // The address itself would do; the name rules it out, matched in any case and anywhere in the
  // text.
  EXPECT_FALSE(XrayCdn::hasUsableIpv6In({addr("my-TALPEX0", "2400::1")}));
  EXPECT_TRUE(XrayCdn::hasUsableIpv6In({addr("Talpex-Tun", "2001:db8::1"), addr("eth0", "2a01::5")}));
  // Global unicast is 2000::/3, which ends with 3fff:..., so 3fff::1 is just inside and 4000::1
  // just outside.
  EXPECT_TRUE(XrayCdn::hasUsableIpv6In({addr("wlan0", "3fff::1")}));
  EXPECT_FALSE(XrayCdn::hasUsableIpv6In({addr("wlan0", "4000::1")}));
  // The real listing never fails.
  EXPECT_NO_THROW(testkit::runTask(XrayCdn::hasUsableIpv6()));
}

}  // namespace xray_cdn_test
