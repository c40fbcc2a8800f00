// The proxy-core configuration: golden files written by hand from the
// configuration layout, plus focused checks of single rules.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "app/core/runtime/errors.h"
#include "app/features/vpn/core/config_generator.h"
#include "app/features/vpn/core/xray_builtin_lists.h"
#include "app/features/vpn/core/xray_config_builder.h"
#include "testing/node_fixtures.h"
#include "testing/xray_config_builder_peer.h"

namespace xray_config_builder_test {

using namespace talpex;
using namespace talpex::testnodes;

using Ids = std::vector<std::string>;

}  // namespace xray_config_builder_test

namespace xray_config_builder_test {

namespace {

// Small stand-in lists keep the golden files readable; the process names
// are the built-in ones.
XrayConfigOptions baseOptions() {
  // No nodes are set here: each test adds its own, as a build without a main line throws.
  XrayConfigOptions o;
  o.assetDir = "/opt/talpex/rules";
  o.errorLogPath = "/var/log/talpex/xray.log";
  o.probeUser = "probe-user";
  o.probePass = "probe-pass";
  // The two entries differ only in case and the leading dot, differences that suffixRules folds
  // into one rule.
  o.domainSuffixes = {"asset.example", ".ASSET.example"};
  o.vendorSuffixes = {".vendor.example", ".vendor2.example"};
  o.vendorCidrs = {"192.0.2.0/24"};
  o.proxyDomains = {"code.example"};
  o.domesticDnsCidrs = xray_builtin_lists::domesticDnsCidrs();
  o.eduSuffixes = {"edu.example"};
  o.ownProcessNames = xray_builtin_lists::ownProcessNames();
  o.directProcessNames = xray_builtin_lists::directProcessNames();
  o.connectivityCheckUrl = "https://check.example/generate_204";
  return o;
}

VpnNode mainNode() {
  VpnNode n = vless("n1", "203.0.113.10");
  n.serverName = "www.example.com";
  n.publicKey = "PUBKEY";
  n.shortId = "ab12";
  return n;
}

VpnNode mainNodeV6() {
  VpnNode n = mainNode();
  // Brackets, blanks and capitals are deliberate: an address written like this still has to give a
  // line of its own, "p~n1@v6", next to "p~n1@v4".
  n.addressV6 = " [2001:DB8::10] ";
  return n;
}

VpnNode hy2Backup() {
  // Id and address both tie this backup to the server of mainNode(): "hy2-n1" without its prefix
  // is "n1", and the address is the same.
  VpnNode n = hy2("hy2-n1", "203.0.113.10");
  n.isBackup = true;
  n.serverName = "hy.example.com";
  n.hysteria2Password = "hy-secret";
  n.pinnedPeerCertSha256 = "  0011aabb  ";
  // Both ends of the hop range are needed; with only a start, the builder writes no udp part.
  n.hysteria2HopStart = 20000;
  n.hysteria2HopEnd = 30000;
  return n;
}

std::string readFile(const std::string& path) {
  // A file that can't be opened gives an empty string, not an error; expectGolden turns that into
  // a failure that names the path.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Compares the whole result, key order included, with a hand-written file.
void expectGolden(const std::string& name, const XrayBuildResult& result) {
  const std::string path = std::string(TALPEX_SOURCE_DIR) + "/tests/features/vpn/core/data/" + name + ".golden.json";
  const std::string text = readFile(path);
  // ASSERT leaves only this helper, not the test that called it, so nothing after the call may
  // rely on the comparison having run.
  ASSERT_FALSE(text.empty()) << path;
  // Both sides go through the same dump, so the spacing of the golden file has no effect on the
  // result.
  const std::string expected = Json::parse(text).dump(2);
  const std::string actual = result.toJson().dump(2);
  if (expected != actual) {
    std::ofstream("/tmp/" + name + ".actual.json") << actual << "\n";
    std::istringstream e(expected), a(actual);
    std::string le, la;
    // The number counts lines of the dumped text, which can differ from those of the golden file
    // if that is laid out in another way. The loop stops with the first unequal pair in le and la.
    int line = 1;
    while (std::getline(e, le) && std::getline(a, la) && le == la) ++line;
    ADD_FAILURE() << name << ": first difference at line " << line << "\n  expected: " << le << "\n  actual:   " << la
                  << "\n(actual written to /tmp/" << name << ".actual.json)";
  }
}

// The reference points into the result, so the result must outlive it; after a new build, call
// this again.
const Json& rules(const XrayBuildResult& r) { return r.config["routing"]["rules"]; }

}  // namespace

TEST(XrayConfigGolden, VlessNodeAlone) {
  XrayConfigOptions o = baseOptions();
  o.nodes = {mainNode()};
  expectGolden("vless_alone", XrayConfigBuilder::build(o));
}

TEST(XrayConfigGolden, VlessNodeWithUsableIpv6) {
  XrayConfigOptions o = baseOptions();
  o.nodes = {mainNodeV6()};
  expectGolden("vless_ipv6", XrayConfigBuilder::build(o));
}

TEST(XrayConfigGolden, FamilyLockedToVlessWithHysteria2AltLines) {
  XrayConfigOptions o = baseOptions();
  o.nodes = {mainNodeV6()};
  // Without the lock the alt nodes set below would be ignored.
  o.locked = true;
  VpnNode alt = hy2Backup();
  alt.addressV6 = "2001:db8::20";
  alt.hysteria2UpMbps = 50;
  alt.hysteria2DownMbps = 200;
  o.altNodes = {alt};
  o.backendDirectDomains = {" Direct.Example ", ".direct.example", "DIRECT.EXAMPLE", ""};
  expectGolden("locked_with_alt", XrayConfigBuilder::build(o));
}

TEST(XrayConfigGolden, VlessIpv6WithHysteria2BackupAndCdnNode) {
  XrayConfigOptions o = baseOptions();
  o.nodes = {mainNodeV6(), hy2Backup()};
  VpnNode c = cdn("cdn-n1", " CDN.Example.NET ");
  c.vlessUuid = "uuid-cdn";
  c.xhttpPath = " /xh ";
  c.xhttpMode = " Stream-One ";
  o.cdnNode = c;
  // Only two edge addresses are used at most, so the third one is there to be left out; the second
  // has blanks to be trimmed.
  o.edgeIps = {"198.51.100.1", " 198.51.100.2 ", "198.51.100.3"};
  expectGolden("family_with_cdn", XrayConfigBuilder::build(o));
}

TEST(XrayConfigGolden, SmartRoutingOffWithSiteFilter) {
  XrayConfigOptions o = baseOptions();
  o.nodes = {mainNode()};
  o.smartRouting = false;
  o.eduViaSystemDns = false;
  o.mixedPort = std::nullopt;
  // The text mixes what users may paste: comments, blank lines, a full URL with port and path, a
  // Windows line end, a leading dot and address ranges of both families.
  o.bypass = ConfigGenerator::parseBypassDomains(
      "# my sites\nExample.com\n\nhttps://Video.Example.org:8443/watch?v=1\r\n.exact.example.net\n"
      "   # indented comment\n2001:db8::/32\n10.0.0.0/8\n\n");
  expectGolden("smart_off_bypass", XrayConfigBuilder::build(o));
}

TEST(XrayConfigBuilder, NoBuildableMainLineFails) {
  XrayConfigOptions o = baseOptions();
  VpnNode blank = hy2Backup();
  blank.pinnedPeerCertSha256 = "   ";
  // Both main nodes drop out, one for its blank pin and one for its protocol. The CDN node and the
  // alt node below could be built, yet neither may stand in for a main line.
  o.nodes = {blank, withProtocol(vless("st-n1"), "shadowtls")};
  VpnNode c = cdn("cdn-n1");
  o.cdnNode = c;  // CDN lines are not main lines
  // Set so that the alt node is really considered; unlocked, it would be ignored and prove nothing
  // about alt lines.
  o.locked = true;
  o.altNodes = {mainNode()};
  try {
    XrayConfigBuilder::build(o);
    FAIL() << "expected a state error";
  } catch (const StateError& e) {
    EXPECT_EQ(e.text(), "Bad state: no Xray-buildable outbound for this node (Hy2 needs pinnedPeerCertSha256)");
  }
}

TEST(XrayConfigBuilder, UnbuildableNodesAreSkippedAndAltNodesNeedTheLock) {
  XrayConfigOptions o = baseOptions();
  o.nodes = {withProtocol(vless("st-n1"), "shadowtls"), mainNode()};
  o.altNodes = {hy2Backup()};  // not locked: ignored
  const XrayBuildResult r = XrayConfigBuilder::build(o);
  // A main tag is "p~", the node id and the address family. One such line alone leaves nothing to
  // choose from, hence no balancer and no observatory below.
  EXPECT_EQ(r.mainTags, Ids{"p~n1@v4"});
  EXPECT_TRUE(r.altTags.empty());
  EXPECT_FALSE(r.config["routing"].contains("balancers"));
  EXPECT_FALSE(r.config.contains("observatory"));
}

TEST(XrayConfigBuilder, RealityAndHysteriaFieldFallbacks) {
  XrayConfigOptions o = baseOptions();
  VpnNode v = vless("v", " 203.0.113.9 ");
  // Empty fields are not all treated alike: flow and fingerprint get defaults, while an empty
  // server name stays empty.
  v.flow = "";
  v.serverName = "";
  v.fingerprint = "";
  VpnNode h = hy2("h");
  // A missing name falls back to the node's address for hy2, and a missing password becomes an
  // empty auth.
  h.serverName.reset();
  h.hysteria2Password.reset();
  h.hysteria2UpMbps = 10;  // without the down rate: no quicParams
  h.hysteria2HopStart = 1;  // without the end: no udp
  o.nodes = {v, h};
  const XrayBuildResult r = XrayConfigBuilder::build(o);
  const Json& outbounds = r.config["outbounds"];
  EXPECT_EQ(outbounds[0]["settings"]["vnext"][0]["address"], " 203.0.113.9 ");  // dialled unchanged
  EXPECT_EQ(outbounds[0]["settings"]["vnext"][0]["users"][0]["flow"], "xtls-rprx-vision");
  EXPECT_EQ(outbounds[0]["streamSettings"]["realitySettings"]["serverName"], "");
  EXPECT_EQ(outbounds[0]["streamSettings"]["realitySettings"]["fingerprint"], "chrome");
  EXPECT_EQ(outbounds[0]["streamSettings"]["realitySettings"]["publicKey"], "");
  EXPECT_EQ(outbounds[1]["streamSettings"]["tlsSettings"]["serverName"], "203.0.113.10");
  EXPECT_EQ(outbounds[1]["streamSettings"]["hysteriaSettings"]["auth"], "");
  // With neither the rate pair nor the hop pair complete, the key is left out altogether instead
  // of holding an empty object.
  EXPECT_FALSE(outbounds[1]["streamSettings"].contains("finalmask"));
}

TEST(XrayConfigBuilder, CdnLinesTable) {
  VpnNode c = cdn("cdn-s1", " edge.example ");
  using Line = XrayConfigBuilder::CdnLine;
  // Without edge addresses there is one line for each ALPN, on the node's trimmed address. The tag
  // takes the id without its "cdn-" prefix, so "cdn-s1" with h3 gives "c~s1@h3".
  EXPECT_EQ(XrayConfigBuilder::cdnLines(c, {}),
            (std::vector<Line>{{"edge.example", "h3", "c~s1@h3"}, {"edge.example", "h2", "c~s1@h2"}}));
  c.xhttpAlpn = Ids{"h2"};
  EXPECT_EQ(XrayConfigBuilder::cdnLines(c, {"junk", " 2001:db8::5 ", "2001:db8::5", "198.51.100.4", "198.51.100.5"}),
            (std::vector<Line>{{"edge.example", "h2", "c~s1@h2"},
                               {"2001:db8::5", "h2", "c~s1@h2@2001:db8::5"},
                               {"198.51.100.4", "h2", "c~s1@h2@198.51.100.4"}}));
}

TEST(XrayConfigBuilder, CdnOutboundModesHostsAndDnsHost) {
  XrayConfigOptions o = baseOptions();
  o.nodes = {mainNode()};
  VpnNode c = cdn("cdn-n1", "198.51.100.20");
  c.xhttpMode = "bogus";
  c.xhttpHost = " front.example ";
  c.serverName = " sni.example ";
  c.fingerprint = "firefox";
  o.cdnNode = c;
  const XrayBuildResult r = XrayConfigBuilder::build(o);
  EXPECT_EQ(r.cdnTags, (Ids{"c~n1@h3", "c~n1@h2"}));
  // Outbounds start with the main line at 0, then the CDN lines in ALPN order, so h3 is at 1 and
  // h2 at 2.
  const Json& h2 = r.config["outbounds"][2];
  EXPECT_EQ(h2["streamSettings"]["xhttpSettings"]["mode"], "auto");
  EXPECT_EQ(h2["streamSettings"]["xhttpSettings"]["host"], "front.example");
  EXPECT_EQ(h2["streamSettings"]["tlsSettings"]["serverName"], "sni.example");
  EXPECT_EQ(h2["streamSettings"]["tlsSettings"]["fingerprint"], "firefox");
  // An IP literal as the CDN address: no domain strategy, no CDN-host DNS servers.
  EXPECT_EQ(h2["streamSettings"]["sockopt"].dump(), R"({"tcpKeepAliveIdle":45,"tcpKeepAliveInterval":30})");
  // The h3 line runs over QUIC, which is UDP, so the TCP keep-alive options of the h2 line have no
  // place there.
  EXPECT_FALSE(r.config["outbounds"][1]["streamSettings"].contains("sockopt"));
  for (const auto& s : r.config["dns"]["servers"]) {
    if (s.is_object() && s.contains("domains")) {
      // rfind with position 0 tests for a prefix: it returns 0 only if the text starts with
      // "full:".
      EXPECT_NE(s["domains"][0].get<std::string>().rfind("full:", 0), 0u);
    }
  }
  // A CDN node that is not CDN-buildable gives no lines, and no balancer.
  o.cdnNode->xhttpPath.reset();
  const XrayBuildResult none = XrayConfigBuilder::build(o);
  EXPECT_TRUE(none.cdnTags.empty());
  EXPECT_FALSE(none.config["routing"].contains("balancers"));
}

TEST(XrayConfigBuilder, ProbePortsFollowMainAltThenCdnOrder) {
  XrayConfigOptions o = baseOptions();
  o.nodes = {mainNodeV6()};
  o.probeBasePort = 40000;
  VpnNode c = cdn("cdn-n1");
  o.cdnNode = c;
  o.edgeIps = {"198.51.100.1", "198.51.100.2"};
  const XrayBuildResult r = XrayConfigBuilder::build(o);
  // Two main lines plus two ALPNs on three addresses (the node's own and two edges) make 2 + 2 * 3
  // = 8. ASSERT also guards the indexing in the loop.
  ASSERT_EQ(r.probePorts.size(), 8u);
  const Ids order = {"p~n1@v4", "p~n1@v6", "c~n1@h3", "c~n1@h2", "c~n1@h3@198.51.100.1", "c~n1@h2@198.51.100.1",
                     "c~n1@h3@198.51.100.2", "c~n1@h2@198.51.100.2"};
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(r.probePorts[i].first, order[i]);
    EXPECT_EQ(r.probePorts[i].second, 40000 + static_cast<std::int64_t>(i));
    EXPECT_EQ(rules(r)[i]["inboundTag"][0], "probe~" + order[i]);
  }
  // Unlocked with CDN lines: the selector takes in every main line by prefix.
  EXPECT_EQ(r.config["routing"]["balancers"][0]["selector"], Json::array({"p~"}));
}

TEST(XrayConfigBuilder, BalancerWhenLockedWithoutIpv6PairAndSuffixRules) {
  XrayConfigOptions o = baseOptions();
  o.nodes = {mainNode()};
  o.locked = true;
  o.altNodes = {hy2Backup()};
  const XrayBuildResult r = XrayConfigBuilder::build(o);
  const Json& b = r.config["routing"]["balancers"][0];
  EXPECT_EQ(b["selector"], Json::array({"p~n1@v4"}));  // the main tags, as alt lines exist
  EXPECT_EQ(b["fallbackTag"], "p~n1@v4");
  // Only main lines are observed; the alt line is absent, so it can't be chosen through this
  // balancer either.
  EXPECT_EQ(r.config["observatory"]["subjectSelector"], Json::array({"p~n1@v4"}));

  // Blanks and leading dots go, the rest is lower-cased, and empty or repeated results are
  // dropped: " ..A.Example " and "a.example" give one rule, " . " gives none.
  EXPECT_EQ(XrayConfigBuilderPeer::suffixRules({" ..A.Example ", "a.example", "", " . ", "b.example"}),
            (Ids{"domain:a.example", "domain:b.example"}));
  // One lower-case ".exe" is cut off, so "C.exe.exe" keeps one and "B.EXE" stays as it is. Repeats
  // are found with exact case, which is why both "A" and "a" remain.
  EXPECT_EQ(XrayConfigBuilderPeer::processNames({"A.exe", "A", "a", "B.EXE", ".exe", "C.exe.exe"}),
            (Ids{"A", "a", "B.EXE", "C.exe"}));
}

// The conditional rules and DNS servers: with smart routing off and no CDN
// host only the site filter's own entries add anything.
TEST(XrayConfigBuilder, SiteFilterRulesAndServersFollowTheirEntries) {
  XrayConfigOptions o = baseOptions();
  o.nodes = {mainNode()};
  o.smartRouting = false;
  const Json finalServer = Json::parse(R"([{"address":"8.8.8.8","port":53,"tag":"dns-proxy"}])");

  // No entries: rules 1 to 7, 10, 11 and 13 only.
  XrayBuildResult r = XrayConfigBuilder::build(o);
  EXPECT_EQ(rules(r).size(), 10u);
  EXPECT_EQ(rules(r)[6]["inboundTag"], Json::array({"tun-in"}));
  EXPECT_EQ(rules(r)[7]["inboundTag"], Json::array({"mixed-in", "mixed-main"}));
  // The option writes the range with a colon, "6881:6999"; the rule needs it with a dash.
  EXPECT_EQ(rules(r)[8]["port"], "6881-6999");
  EXPECT_EQ(rules(r)[9]["network"], "tcp,udp");
  EXPECT_EQ(r.config["dns"]["servers"], finalServer);

  // IPv4 entries only: rule 9 without rule 8, and no site-filter DNS server.
  o.bypass = ConfigGenerator::parseBypassDomains("10.0.0.0/8\n192.0.2.7");
  r = XrayConfigBuilder::build(o);
  EXPECT_EQ(rules(r).size(), 11u);
  // The new rule goes in at index 7, between the tun-in rule and the one for the mixed inbounds,
  // which moves to 8. The order counts, as the first matching rule wins. A bare address becomes a
  // /32.
  EXPECT_EQ(rules(r)[7].dump(), R"({"ip":["10.0.0.0/8","192.0.2.7/32"],"outboundTag":"direct"})");
  EXPECT_EQ(rules(r)[8]["inboundTag"], Json::array({"mixed-in", "mixed-main"}));
  EXPECT_EQ(r.config["dns"]["servers"], finalServer);
}

TEST(XrayBuiltinLists, CountsAndProcessNames) {
  namespace lists = xray_builtin_lists;
  EXPECT_EQ(lists::ownProcessNames().size(), 5u);
  EXPECT_EQ(lists::directProcessNames().size(), 34u);
  EXPECT_EQ(lists::vendorSuffixes().size(), 30u);
  EXPECT_EQ(lists::vendorCidrs().size(), 97u);
  EXPECT_EQ(lists::proxyDomains().size(), 5u);
  EXPECT_EQ(lists::domesticDnsCidrs(),
            (Ids{"223.5.5.5/32", "119.29.29.29/32", "180.76.76.76/32", "114.114.114.114/32"}));
  EXPECT_EQ(lists::eduSuffixes().size(), 1u);
  EXPECT_EQ(std::string(lists::torrentPorts), "6881:6999");
  for (const auto& s : lists::vendorSuffixes()) EXPECT_EQ(s.front(), '.') << s;
  for (const auto& s : lists::proxyDomains()) EXPECT_NE(s.front(), '.') << s;
  std::vector<std::string> both = lists::ownProcessNames();
  both.insert(both.end(), lists::directProcessNames().begin(), lists::directProcessNames().end());
  const Ids names = XrayConfigBuilderPeer::processNames(both);
  // The 5 own and 34 direct entries shrink to 28 names, since spellings with and without ".exe"
  // fall together. Order of first appearance is kept, so any change to the lists has to be
  // repeated here.
  EXPECT_EQ(names, (Ids{"Talpex", "talpex_client", "talpex", "WeChat", "WeChatAppEx", "WeChatPlayer", "WeChatOCR",
                        "WXWork", "WeCom", "QQ", "wechat", "qq", "qbittorrent", "uTorrent", "utorrent", "BitTorrent",
                        "bittorrent", "transmission-qt", "Transmission", "deluge", "aria2c", "Motrix", "WebTorrent",
                        "webtorrent", "Thunder", "DownloadSDKServer", "xllite", "DownloadService"}));
  // The first three names come from the own list and none of them is also a direct one, so
  // skipping them leaves exactly the direct names.
  EXPECT_EQ(XrayConfigBuilderPeer::processNames(lists::directProcessNames()), Ids(names.begin() + 3, names.end()));
  // The second argument is the text length, 5 characters here with the carriage return and both
  // line feeds. The carriage return and the empty line leave no trace in the result.
  EXPECT_EQ(lists::splitLines("a\r\n\nb", 5), (Ids{"a", "b"}));
}

// A Hysteria2 backup picked by the user used to find itself again by address,
// so an unlocked build held it twice with duplicate outbound and probe tags.
TEST(XrayConfigBuilder, PickedHysteria2BackupBuildsEachTagOnce) {
  const VpnNode picked = hy2Backup();
  const std::vector<VpnNode> all = {mainNode(), picked, backup(withProtocol(vless("st-n1"), "shadowtls"))};
  XrayConfigOptions o = baseOptions();
  // Filters the family by isBuildable before the build. Neither the main node nor the shadowtls
  // backup may add a line, so one tag and one probe port are left.
  for (const auto& m : ConfigGenerator::nodeFamily(picked, all)) {
    if (XrayConfigBuilder::isBuildable(m)) o.nodes.push_back(m);
  }
  const XrayBuildResult r = XrayConfigBuilder::build(o);
  EXPECT_EQ(r.mainTags, Ids{"p~hy2-n1@v4"});
  EXPECT_EQ(r.probePorts.size(), 1u);
  std::set<std::string> tags;
  // insert() reports false for a value already in the set, so a repeated tag fails at once.
  for (const auto& ob : r.config["outbounds"]) EXPECT_TRUE(tags.insert(ob["tag"].get<std::string>()).second);
  std::set<std::string> inbounds;
  for (const auto& ib : r.config["inbounds"]) EXPECT_TRUE(inbounds.insert(ib["tag"].get<std::string>()).second);
}

TEST(XrayConfigOptions, DefaultsAndPlatformTextForm) {
  const XrayConfigOptions o;
  EXPECT_EQ(xray_platform::toString(o.platform), "XrayPlatform.windows");
  EXPECT_EQ(o.apiPort, 39303);
  // Probe ports count upwards from here, so they stay clear of the API port 39303 and the main
  // mixed port 39302 below.
  EXPECT_EQ(o.probeBasePort, 39310);
  EXPECT_EQ(o.mixedPort, 2080);
  EXPECT_EQ(o.mainMixedPort, 39302);
  EXPECT_EQ(o.torrentPorts, "6881:6999");
  // Only the scheme and the path are fixed, so the default host can change without touching this
  // test.
  EXPECT_EQ(o.connectivityCheckUrl.rfind("https://", 0), 0u);
  EXPECT_NE(o.connectivityCheckUrl.find("/generate_204"), std::string::npos);
}

}  // namespace xray_config_builder_test
