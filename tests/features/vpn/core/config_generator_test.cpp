// Node families, usable IPv6 address, connection fingerprint, site-filter
// parser and the domain-suffix asset.
#include <gtest/gtest.h>

#include <boost/asio/use_future.hpp>

#include "app/core/runtime/errors.h"
#include "app/features/vpn/core/config_generator.h"
#include "testing/run_task.h"
#include "testing/node_fixtures.h"

namespace config_generator_test {

using namespace talpex;
using namespace talpex::testnodes;

namespace {

// Checks ConfigGenerator's static helpers with tables of input and expected output. One picks the
// related nodes for a chosen node, and the fingerprint tests pass such a list in to get one row
// per node and a hash over the rows. Others normalise an IPv6 address and sort the user's bypass
// lines into domain suffixes, exact names and IPv4 ranges. The suffix asset is the one part here
// with state: its reader and loaded list are kept between calls, so those tests put the default
// reader back when they end.
std::vector<std::string> ids(const std::vector<VpnNode>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n.id);
  return out;
}

using Ids = std::vector<std::string>;

}  // namespace

// The chosen node comes first, followed by at most one node each for ShadowTLS, Hysteria2 and
// AnyTLS, in that order. A slot is filled by the node whose id is the chosen id with the slot's
// prefix, such as hy2-n1 for n1. Failing that, the first backup with that protocol and the same
// address is taken, and otherwise the slot stays out.
TEST(NodeFamily, Table) {
  const VpnNode primary = vless("n1");
  struct Case {
    const char* what;
    VpnNode node;
    std::vector<VpnNode> all;
    Ids expected;
  };
  // In the row that expects bb, no id is hy2-n1. The node zz is a backup at another address, aa
  // shares the address but is no backup, and bb is the first to meet both conditions, so cc is not
  // reached.
  const Case cases[] = {
      {"id members in slot order whatever the list order",
       primary,
       {hy2("hy2-n1"), withProtocol(vless("atls-n1"), "anytls"), primary, withProtocol(vless("st-n1"), "shadowtls")},
       {"n1", "st-n1", "hy2-n1", "atls-n1"}},
      {"the id match wins over an address backup",
       primary,
       {backup(hy2("other-hy2")), hy2("hy2-n1")},
       {"n1", "hy2-n1"}},
      {"address backup of the slot's protocol when no id matches",
       primary,
       {backup(hy2("zz", "198.51.100.1")), hy2("aa"), backup(hy2("bb")), backup(hy2("cc"))},
       {"n1", "bb"}},
      {"no ShadowTLS member when neither id nor backup exists",
       primary,
       {backup(withProtocol(vless("x"), "anytls")), withProtocol(vless("st-other"), "shadowtls")},
       {"n1", "x"}},
      {"not a backup, not taken by address", primary, {hy2("plain")}, {"n1"}},
      {"address compared as exact text", primary, {backup(hy2("spaced", " 203.0.113.10"))}, {"n1"}},
      // A Hysteria2 backup picked by the user must not find itself again.
      {"picked Hysteria2 backup is not added twice",
       backup(hy2("hy2-n1")),
       {primary, backup(hy2("hy2-n1")), backup(withProtocol(vless("st-n1"), "shadowtls"))},
       {"hy2-n1", "st-n1"}},
      {"picked backup takes another backup of its protocol",
       backup(hy2("hy2-n1")),
       {backup(hy2("hy2-n1")), backup(hy2("hy2-n1-b"))},
       {"hy2-n1", "hy2-n1-b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(ConfigGenerator::nodeFamily(c.node, c.all)), c.expected) << c.what;
  }
}

TEST(UsableAddressV6, Table) {
  struct Case {
    std::optional<std::string> in;
    std::optional<std::string> out;
  };
  // Outer white space, the no-break space included, and one matching pair of brackets are removed
  // and letters become lower case. What remains must be a plain IPv6 address: a zone suffix, an
  // IPv4 address, a lone bracket or an empty text gives no value.
  const Case cases[] = {
      {" [2001:DB8::AbC] ", "2001:db8::abc"},
      {"2001:db8::1", "2001:db8::1"},
      {"\t2001:db8::1\u00a0", "2001:db8::1"},
      {"fe80::1%eth0", std::nullopt},
      {"[fe80::1%25eth0]", std::nullopt},
      {"203.0.113.5", std::nullopt},
      {"", std::nullopt},
      {"[]", std::nullopt},
      {std::nullopt, std::nullopt},
      {"2001:db8::g", std::nullopt},
      {"[2001:db8::1", std::nullopt},
  };
  for (const auto& c : cases) {
    VpnNode n = vless("n1");
    n.addressV6 = c.in;
    EXPECT_EQ(ConfigGenerator::usableAddressV6(n), c.out) << c.in.value_or("<none>");
  }
}

TEST(ConnectionFingerprint, Table) {
  // Expected JSON written out by hand from the row layout; the hashes are
  // FNV-1a of exactly these bytes.
  VpnNode a = vless("n1", "1.2.3.4");
  a.vlessUuid = "uuid-1";
  a.name = "ignored";
  a.countryCode = "JP";  // not a row field
  // A row has a fixed number of places, so an unset field is written as null instead of being left
  // out, and the values after it keep their position. The name and the country code do not appear.
  EXPECT_EQ(ConfigGenerator::fingerprintJson(a, {a}),
            R"([["n1","vless","1.2.3.4",null,443,"uuid-1",null,null,null,null,null,null,null,null,null,null,)"
            R"(null,null,null,null,null,false]])");
  EXPECT_EQ(ConfigGenerator::connectionFingerprint(a, {a}), "3b9a23e8fe2fadce");

  VpnNode b = a;
  b.addressV6 = "2001:db8::1";
  b.flow = "xtls-rprx-vision";
  b.publicKey = "pk";
  b.shortId = "sid";
  b.serverName = "a\"b\\c\x01\n\t\x1f\xc3\xa9\xe4\xb8\xad";
  VpnNode h = hy2("hy2-n1", "1.2.3.4");
  h.hysteria2Password = "pw";
  h.hysteria2HopStart = 20000;
  h.hysteria2HopEnd = 30000;
  h.pinnedPeerCertSha256 = "not-in-row";
  h.allowInsecure = true;
  const std::string expected =
      "[[\"n1\",\"vless\",\"1.2.3.4\",\"2001:db8::1\",443,\"uuid-1\",\"xtls-rprx-vision\",null,\"pk\",\"sid\","
      "\"a\\\"b\\\\c\\u0001\\n\\t\\u001f\xc3\xa9\xe4\xb8\xad\",null,null,null,null,null,null,null,null,null,null,false]"
      ","
      "[\"hy2-n1\",\"hysteria2\",\"1.2.3.4\",null,8443,\"\",null,null,null,null,null,null,null,null,null,\"pw\","
      "20000,30000,null,null,null,true]]";
  EXPECT_EQ(ConfigGenerator::fingerprintJson(b, {b, h}), expected);
  EXPECT_EQ(ConfigGenerator::connectionFingerprint(b, {b, h}), "4687b84677cb3dda");

  // A field outside the rows does not change it; a dialing field does.
  VpnNode renamed = b;
  // Both changed fields lie outside the row, so relabelling a node or changing its pin leaves the
  // fingerprint as it was.
  renamed.name = "other";
  renamed.pinnedPeerCertSha256 = "zz";
  EXPECT_EQ(ConfigGenerator::connectionFingerprint(renamed, {renamed, h}),
            ConfigGenerator::connectionFingerprint(b, {b, h}));
  // The changed copy is passed both as the chosen node and in the list, so the two arguments
  // describe the same node.
  VpnNode moved = b;
  moved.port = 444;
  EXPECT_NE(ConfigGenerator::connectionFingerprint(moved, {moved, h}),
            ConfigGenerator::connectionFingerprint(b, {b, h}));
}

// Letters are lowered and a web scheme, port and path are cut off before entries are compared, so
// the three spellings of example.com give a single suffix. Windows line ends, blank lines and
// lines starting with # add nothing, and order of first appearance is kept.
TEST(ParseBypassDomains, DomainsExactsAndRepeats) {
  const BypassDomains b = ConfigGenerator::parseBypassDomains(
      "Example.COM\r\n.example.com\nhttps://EXAMPLE.com:8443/path?q=1\n\n  # comment\n#x.com\n"
      "sub.example.org\nhttp://a-b.example.net/\nword\n");
  EXPECT_EQ(b.suffixes, (Ids{"example.com", "sub.example.org", "a-b.example.net", "word"}));
  EXPECT_EQ(b.exacts, (Ids{"example.com"}));
  EXPECT_TRUE(b.ipCidrs.empty());
}

TEST(ParseBypassDomains, RejectedLinesTable) {
  // A line that does not fit is dropped whole and not repaired. A # starts a comment only at the
  // beginning of a line, so a note after a domain makes that line invalid.
  for (const char* line : {"*.example.com", "ex_ample.com", "example.com.", "ex..ample.com", "bücher.de",
                           "example.com # note", "-example.com", ".", "..example.com", "https://", "/path"}) {
    const BypassDomains b = ConfigGenerator::parseBypassDomains(line);
    EXPECT_TRUE(b.suffixes.empty() && b.exacts.empty() && b.ipCidrs.empty()) << line;
  }
  // Only the two web schemes are removed: "ftp" before the colon is a bare word.
  EXPECT_EQ(ConfigGenerator::parseBypassDomains("ftp://example.com").suffixes, Ids{"ftp"});
  EXPECT_EQ(ConfigGenerator::parseBypassDomains("example-.com\n1.2.3.4.5").suffixes,
            (Ids{"example-.com", "1.2.3.4.5"}));
}

TEST(ParseBypassDomains, Ipv4Table) {
  struct Case {
    const char* line;
    Ids cidrs;
  };
  // A prefix of one or two digits is kept as typed, leading zero included, but above 32 it rejects
  // the line. Anything else after the slash is cut off like a path and the bare address becomes a
  // /32, as with /100 and /x. After a scheme, 80/24 is port and path, so that row also ends as
  // /32.
  const Case cases[] = {
      {"10.1.2.3", {"10.1.2.3/32"}},
      {"10.0.0.0/8", {"10.0.0.0/8"}},
      {"10.0.0.0/33", {}},
      {"10.0.0.0/100", {"10.0.0.0/32"}},
      {"10.0.0.256", {}},
      {"10.0.0.0/x", {"10.0.0.0/32"}},
      {"010.1.2.3/08", {"010.1.2.3/08"}},
      {"10.0.0.0/32", {"10.0.0.0/32"}},
      {"10.0.0.0/0", {"10.0.0.0/0"}},
      {"http://10.1.2.3:80/24", {"10.1.2.3/32"}},
  };
  for (const auto& c : cases) {
    const BypassDomains b = ConfigGenerator::parseBypassDomains(c.line);
    EXPECT_EQ(b.ipCidrs, c.cidrs) << c.line;
    EXPECT_TRUE(b.suffixes.empty()) << c.line;
  }
  EXPECT_EQ(ConfigGenerator::parseBypassDomains("1.2.3.4\n1.2.3.4/32\n1.2.3.4/24").ipCidrs,
            (Ids{"1.2.3.4/32", "1.2.3.4/24"}));
}

TEST(ParseBypassDomains, Ipv6LineBecomesItsFirstGroup) {
  // The first line is cut at its first colon, as a port would be, which leaves 2001 as a bare word
  // and no address range.
  const BypassDomains b = ConfigGenerator::parseBypassDomains("2001:db8::/32\n[2001:db8::1]");
  EXPECT_EQ(b.suffixes, Ids{"2001"});
  EXPECT_TRUE(b.ipCidrs.empty());
}

TEST(ParseBypassDomains, AcceptsAtMostHundredDistinctEntries) {
  std::string text;
  Ids first100;
  for (int i = 0; i < 150; ++i) {
    const std::string d = "site" + std::to_string(i) + ".example";
    text += d + "\n";
    // Placed well before the limit: if the repeated site10 took up a place, the result would end
    // at site98.example instead of site99.example.
    if (i == 10) text += d + "\n# repeats and comments do not count\n\n";
    if (i < 100) first100.push_back(d);
  }
  const BypassDomains b = ConfigGenerator::parseBypassDomains(text);
  EXPECT_EQ(b.suffixes, first100);
}

// The built-in list is loaded first, so the single read counted later also shows that setting a
// reader discards the list cached before it. The asynchronous load then fills the cache and the
// synchronous one is served from it.
TEST(DomainSuffixAsset, BuiltInAssetLoadsAndIsCached) {
  ConfigGenerator::setAssetReaderForTesting(nullptr);
  const auto list = ConfigGenerator::loadDomainSuffixesNow();
  EXPECT_FALSE(list.empty());
  for (const auto& s : list) EXPECT_FALSE(s.empty());

  int reads = 0;
  ConfigGenerator::setAssetReaderForTesting([&](const std::string& path) {
    ++reads;
    EXPECT_EQ(path, "assets/config/cn_domain_suffixes.json");
    return std::string(R"(["a.cn","b.cn"])");
  });
  EXPECT_EQ(testkit::runTask(ConfigGenerator::loadDomainSuffixes()), (Ids{"a.cn", "b.cn"}));
  EXPECT_EQ(ConfigGenerator::loadDomainSuffixesNow(), (Ids{"a.cn", "b.cn"}));
  EXPECT_EQ(reads, 1);
  // The reader holds a reference to the local counter, so it must be gone before the test returns.
  ConfigGenerator::setAssetReaderForTesting(nullptr);
}

TEST(DomainSuffixAsset, FailuresAreNotCached) {
  std::string content;
  bool missing = true;
  ConfigGenerator::setAssetReaderForTesting([&](const std::string&) -> std::string {
    if (missing) throw Error("no such asset");
    return content;
  });
  EXPECT_THROW(ConfigGenerator::loadDomainSuffixesNow(), Error);
  missing = false;
  // Wrong top-level type, an element that is not a string, and broken syntax all throw. Each
  // content is read afresh, which shows that the failure before it left nothing in the cache.
  for (const char* bad : {"{}", "\"x\"", "[\"a\", 1]", "not json"}) {
    content = bad;
    EXPECT_THROW(ConfigGenerator::loadDomainSuffixesNow(), Error) << bad;
  }
  // An empty array is a valid result, so the cache has to tell a loaded empty list from one not
  // loaded yet.
  content = "[]";
  EXPECT_TRUE(ConfigGenerator::loadDomainSuffixesNow().empty());
  content = "[\"later\"]";
  EXPECT_TRUE(ConfigGenerator::loadDomainSuffixesNow().empty());  // the empty list was cached
  ConfigGenerator::setAssetReaderForTesting(nullptr);
}

}  // namespace config_generator_test
