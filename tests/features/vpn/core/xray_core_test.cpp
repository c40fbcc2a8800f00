// The proxy-core adapter: protocol lock, tags, failure buckets, fingerprint,
// generation and its remembered state, and the rule data.
#include <gtest/gtest.h>

#include <regex>

#include "app/core/runtime/atomic_file.h"
#include "app/features/vpn/core/vpn_cores.h"
#include "app/features/vpn/core/xray_builtin_lists.h"
#include "app/features/vpn/core/xray_cdn.h"
#include "app/features/vpn/core/xray_config_builder.h"
#include "testing/xray_core_harness.h"
#include "testing/xray_core_peer.h"

namespace xray_core_test {

using namespace talpex;
using namespace talpex::coretest;
using namespace talpex::testnodes;
using testkit::runTask;

namespace {

// Exercises the adapter without a running core. Pure helpers are called directly on tables of
// cases, while the stateful parts run through an XrayCoreHarness, which supplies settings, assets,
// a temporary folder and a captured console. Generation is the centre: generateConfig returns a
// configuration and also leaves tags, probe ports and the fallback tag in the core, so a test must
// generate before it asks for them. runTask drives the coroutines to their end. Nodes are compared
// by their ids in list order, so a reordered result fails too.
std::vector<std::string> ids(const std::vector<VpnNode>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n.id);
  return out;
}

TEST(XrayCore, ProtocolLockAndAlternativeNodes) {
  VpnNode hy2NoPin = backup(hy2("hy2-n1"));
  // Without the pin this backup cannot satisfy a hysteria2 preference. In the first case that
  // leaves n1 alone and unlocked, although hysteria2 was asked for.
  hy2NoPin.pinnedPeerCertSha256 = std::nullopt;
  const VpnNode hy2Pinned = backup(hy2("hy2-n1"));
  struct Case {
    const char* name;
    std::vector<VpnNode> nodes;
    std::string preference;
    std::vector<std::string> effective;
    bool locked;
    std::vector<std::string> alt;
  };
  // Traced for n1 (reality) with the pinned hy2-n1: "vless" keeps only n1 and locks, so hy2-n1
  // becomes the alternative; "hysteria2" gives the mirror image. "shadowtls" matches neither node,
  // so both stay and nothing is locked, the same result as "auto".
  const std::vector<Case> cases = {
      {"hysteria2 without pinned certificate: not locked", {realityNode(), hy2NoPin}, "hysteria2", {"n1"}, false, {}},
      {"vless with a hysteria2 backup: locked, backup is alt",
       {realityNode(), hy2Pinned},
       "vless",
       {"n1"},
       true,
       {"hy2-n1"}},
      {"hysteria2 locks to the backup", {realityNode(), hy2Pinned}, "hysteria2", {"hy2-n1"}, true, {"n1"}},
      {"a protocol nobody offers falls back to all",
       {realityNode(), hy2Pinned},
       "shadowtls",
       {"n1", "hy2-n1"},
       false,
       {}},
      {"auto", {realityNode(), hy2Pinned}, "auto", {"n1", "hy2-n1"}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto e = XrayCore::effectiveNodes(c.nodes[0], c.nodes, c.preference);
    EXPECT_EQ(ids(e.nodes), c.effective);
    EXPECT_EQ(e.locked, c.locked);
    // Alternatives are asked for only under a lock. An unlocked case compares against an empty
    // list without calling altNodesFor, so its row has to hold {}.
    EXPECT_EQ(e.locked ? ids(XrayCore::altNodesFor(c.nodes[0], c.nodes, e.nodes)) : std::vector<std::string>{}, c.alt);
  }
}

TEST(XrayCore, StoredPreferenceIsNormalizedAtStart) {
  // The match is exact, so "VLESS" in capitals falls back to "auto". So does "shadowtls", although
  // it is a protocol that tags can carry.
  const std::pair<const char*, const char*> cases[] = {
      {"shadowtls", "auto"}, {"vless", "vless"}, {"hysteria2", "hysteria2"}, {"auto", "auto"}, {"VLESS", "auto"}};
  for (const auto& [stored, after] : cases) {
    // A fresh harness for each case keeps one stored preference from reaching the next.
    XrayCoreHarness h;
    h.prefer(stored);
    runTask(VpnCores::normalizeProtocolPreference(h.settings, *h.core));
    EXPECT_EQ(h.settings.protocolPreference(), after) << stored;
  }
}

TEST(XrayCore, OutboundTagsParse) {
  struct Case {
    const char* tag;
    // Values in order: server id, protocol, HTTP version, edge address, address family.
    TagIdentity want;
  };
  // For c~ tags the address decides the family: colons give v6, and a missing or empty address
  // reads "dns" with v4. h1 yields no version. For p~ tags a hy2- or st- prefix is stripped from
  // the id and names the protocol, no prefix means reality, and the part after @ is the family.
  const Case cases[] = {
      {"c~srv@h3@2001:db8::1", {"srv", "xhttp", "h3", "2001:db8::1", "v6"}},
      {"c~srv@h3", {"srv", "xhttp", "h3", "dns", "v4"}},
      {"c~srv@h1@198.51.100.1", {"srv", "xhttp", std::nullopt, "198.51.100.1", "v4"}},
      {"c~srv@h2@", {"srv", "xhttp", "h2", "dns", "v4"}},
      {"cdn-srv", {"srv", "xhttp", std::nullopt, std::nullopt, "v4"}},
      {"p~hy2-abc@v6", {"abc", "hysteria2", std::nullopt, std::nullopt, "v6"}},
      {"p~abc@v4", {"abc", "reality", std::nullopt, std::nullopt, "v4"}},
      {"p~st-abc@v4", {"abc", "shadowtls", std::nullopt, std::nullopt, "v4"}},
  };
  for (const auto& c : cases) EXPECT_EQ(XrayCore::parseTag(c.tag), c.want) << c.tag;
}

TEST(XrayCore, StartFailureBuckets) {
  // Several texts could fit more than one bucket, so the precedence matters: the first names
  // Wintun yet must land in "timeout". The capitals in "The Device Is Not Ready." show that case
  // is ignored.
  const std::pair<const char*, const char*> cases[] = {
      {"Wintun adapter not ready within 10s", "timeout"},
      {"The Device Is Not Ready.", "deviceNotReady"},
      {"FWPM transaction refused", "tunConfigure"},
      {"", "other"},
      {"wintun: Failed to setup adapter", "wintunDriver"},
      {"Cannot create a file when that file already exists.", "wintunDriver"},
      {"unable to set address", "tunConfigure"},
      {"app/proxy/tun: bad", "tunInbound"},
      {"failed to start proxy", "tunInbound"},
      {"something else", "other"},
  };
  for (const auto& [text, bucket] : cases) EXPECT_EQ(XrayCore::failureBucket(text), bucket) << text;
}

TEST(XrayCore, FingerprintFollowsPinsAndTheCdnNodeButNotEdgeOrder) {
  XrayCoreHarness h;
  VpnNode cdn = cdnNodeOf("n1");
  cdn.serverName = std::nullopt;
  const std::vector<VpnNode> nodes = {realityNode(), backup(hy2("hy2-n1")), cdn};
  const std::string fp = h.core->connectionFingerprint(nodes[0], nodes);
  // The optional second dash admits a hash printed as a negative number, such as "...--1f".
  EXPECT_TRUE(std::regex_match(fp, std::regex(".+-(-)?[0-9a-f]+"))) << fp;
  // rfind with position 0 is a starts-with test: the generator's own fingerprint comes first, and
  // the adapter appends its part after a dash.
  EXPECT_EQ(fp.rfind(ConfigGenerator::connectionFingerprint(nodes[0], nodes) + "-", 0), 0u);

  // Each edit starts from a new copy of the nodes, so the changes never add up and every
  // expectation tests one difference.
  auto changed = [&](auto edit) {
    std::vector<VpnNode> other = nodes;
    edit(other);
    return h.core->connectionFingerprint(other[0], other) != fp;
  };
  EXPECT_FALSE(changed([](auto& n) { n[2].edgeIps = std::vector<std::string>{"198.51.100.2", "198.51.100.1"}; }));
  EXPECT_TRUE(changed([](auto& n) { n[2].edgeIps->push_back("198.51.100.3"); }));
  // The name was cleared above, so this goes from absent to present; the two must not hash alike.
  EXPECT_TRUE(changed([](auto& n) { n[2].serverName = "null-but-set"; }));
  // The pin of the backup counts, not just the data of the first node.
  EXPECT_TRUE(changed([](auto& n) { n[1].pinnedPeerCertSha256 = "ffff"; }));
}

TEST(XrayCore, GenerationFillsTheBuildersOptionsAndIsRemembered) {
  XrayCoreHarness h;
  testkit::runTask(h.settings.setBypassDomains("example.org"));
  const std::vector<VpnNode> nodes = {realityNode(), backup(hy2("hy2-n1")), cdnNodeOf("n1")};
  const Json config = runTask(h.core->generateConfig(nodes[0], nodes));

  // The expected result comes from calling the builder directly. Starting from baseOptions leaves
  // only the values that depend on this run to be filled in by hand.
  XrayConfigOptions o = XrayCore::baseOptions();
  // The CDN node is left out of the list because the builder takes it separately as cdnNode.
  o.nodes = {nodes[0], nodes[1]};
  o.bypass = ConfigGenerator::parseBypassDomains("example.org");
  o.assetDir = (h.tmp / "rules").string();
  // The credentials are random, so they are read back from the core; other values would make the
  // two dumps differ.
  o.probeUser = h.core->probeUser();
  o.probePass = h.core->probePassword();
  o.domainSuffixes = {"asset.example"};
  o.cdnNode = nodes[2];
  // The pick depends on the seed, so the dumps agree only if this call picks the same edge
  // addresses as the generation did.
  o.edgeIps = XrayCdn::pickEdgeIps(nodes[2].edgeIps, false, XrayCdn::seed());
  o.connectivityCheckUrl = "https://check.example/generate_204";
  const XrayBuildResult expected = XrayConfigBuilder::build(o);
  EXPECT_EQ(config.dump(), expected.config.dump());
  EXPECT_EQ(config["log"]["error"], "/var/log/talpex/xray.log");
  // This pins the length of the list in baseOptions; adding or removing a process name means
  // changing the number here.
  EXPECT_EQ(o.directProcessNames.size(), 34u);

  EXPECT_EQ(h.core->mainTags(), expected.mainTags);
  EXPECT_EQ(h.core->probePorts(), expected.probePorts);
  // Two buildable lines, n1 and hy2-n1, call for a balancer, and the first node's line is its
  // fallback.
  EXPECT_TRUE(h.core->hasBalancer());
  EXPECT_EQ(h.core->fallbackTag(), "p~n1@v4");
  EXPECT_EQ(h.core->monitorPlan(nodes[0], nodes).tags, expected.mainTags);
  EXPECT_EQ(h.core->cdnFallbackTags(nodes[0]), expected.cdnTags);
  EXPECT_FALSE(expected.cdnTags.empty());
  EXPECT_TRUE(h.core->cdnFallbackTags(realityNode("other")).empty());  // another server
  EXPECT_EQ(h.core->availableProtocols(nodes[0], nodes), (std::vector<std::string>{"vless", "hysteria2"}));

  // Credentials: hex of 8 and 16 random bytes, the same for the whole run.
  EXPECT_TRUE(std::regex_match(h.core->probeUser(), std::regex("[0-9a-f]{16}")));
  EXPECT_TRUE(std::regex_match(h.core->probePassword(), std::regex("[0-9a-f]{32}")));
  EXPECT_EQ(o.probeUser, h.core->probeUser());
}

TEST(XrayCore, AFailedGenerationKeepsThePreviousBuild) {
  XrayCoreHarness h;
  const std::vector<VpnNode> nodes = {realityNode()};
  runTask(h.core->generateConfig(nodes[0], nodes));
  VpnNode broken = hy2("hy2-bad");  // no buildable line without its pinned certificate
  broken.pinnedPeerCertSha256 = std::nullopt;
  // The throw has to come before the remembered state is replaced, or the queries below would
  // describe a build that never existed.
  EXPECT_THROW(runTask(h.core->generateConfig(broken, {broken})), StateError);
  // Still the first build: one line, hence no balancer and no fallback tag.
  EXPECT_EQ(h.core->mainTags(), (std::vector<std::string>{"p~n1@v4"}));
  EXPECT_FALSE(h.core->hasBalancer());
  EXPECT_EQ(h.core->fallbackTag(), std::nullopt);
}

TEST(XrayCore, RuleDataIsCopiedOrAStaleCopyIsUsed) {
  XrayCoreHarness h;
  const auto rules = h.tmp / "rules";
  // This first copy succeeds and becomes the stale copy that the failing generation below falls
  // back on.
  XrayCorePeer::ensureGeodata(*h.core);
  EXPECT_EQ(atomic_file::read(rules / "geosite.dat"), "rule-bytes:assets/rules/geosite.dat");
  EXPECT_EQ(atomic_file::read(rules / "geoip.dat"), "rule-bytes:assets/rules/geoip.dat");

  h.assets.failRules = true;
  const std::vector<VpnNode> nodes = {realityNode()};
  runTask(h.core->generateConfig(nodes[0], nodes));
  // One console line for each of the two files, and generation still finishes.
  ASSERT_EQ(h.console.size(), 2u);
  EXPECT_EQ(
      h.console[0],
      "XrayCore: copy geosite.dat failed: Exception: asset not found: assets/rules/geosite.dat (using stale copy)");

  std::filesystem::remove(rules / "geoip.dat");
  testkit::writeFile(rules / "geosite.dat", "");  // an empty copy is no copy
  try {
    runTask(h.core->generateConfig(nodes[0], nodes));
    FAIL() << "generated without rule data";
  } catch (const Error& e) {
    // geosite.dat is handled first, so its failure ends the generation and the missing geoip.dat
    // is not mentioned.
    EXPECT_EQ(e.text(),
              "Exception: geodata geosite.dat unavailable: Exception: asset not found: assets/rules/geosite.dat");
  }
}

}  // namespace

}  // namespace xray_core_test
