// Reading, writing, equality, hash and text form of node records.
#include <gtest/gtest.h>

#include <unordered_set>

#include "app/core/runtime/errors.h"
#include "app/features/vpn/data/vpn_node.h"

namespace vpn_node_test {

using namespace talpex;

namespace {

// Reads node records from JSON and checks the fields, the written JSON, equality, hash and text
// form. Two fixtures feed the tests: this one is a small record that the reader accepts, the other
// fills all 38 keys. A test usually takes a fresh fixture, changes a key or a field, and compares
// the outcome with an unchanged record or a fixed text.
Json minimalNode() {
  return Json::parse(R"({"id":"n1","name":"Tokyo","address":"1.2.3.4","port":443,
                         "protocol":"vless","vlessUuid":"uuid-1"})");
}

// The key order matters, because the round-trip test compares the dumped text character by
// character. A new field has to be added here at the place where the writer puts it. The four
// booleans are set against their defaults, so a reader that ignored one of these keys would fail
// the round trip.
Json fullNode() {
  return Json::parse(R"({"id":"n1","name":"Tokyo","address":"1.2.3.4","addressV6":"2001:db8::1",
    "port":443,"protocol":"vless","vlessUuid":"uuid-1","flow":"xtls-rprx-vision","security":"reality",
    "publicKey":"pk","shortId":"ab","serverName":"sni.example","fingerprint":"chrome","isOnline":true,
    "countryCode":"JP","countryName":"Japan","flagEmoji":"\ud83c\uddef\ud83c\uddf5","shadowtlsVersion":3,
    "shadowtlsPassword":"stp","handshakeServer":"hs.example","hysteria2Password":"h2p",
    "hysteria2HopStart":20000,"hysteria2HopEnd":30000,"hysteria2UpMbps":50,"hysteria2DownMbps":200,
    "pinnedPeerCertSha256":"abcd","xhttpHost":"h.example","xhttpPath":"/x","xhttpMode":"auto",
    "xhttpAlpn":["h3","h2"],"edgeIps":["9.9.9.9"],"anytlsPassword":"ap","naiveUsername":"nu",
    "naivePassword":"np","naiveUseQuic":false,"naiveQuicCongestion":"bbr","allowInsecure":true,
    "isBackup":true})");
}

}  // namespace

TEST(VpnNode, MissingOptionalKeysTakeTheirDefaults) {
  const VpnNode n = VpnNode::fromJson(minimalNode());
  EXPECT_FALSE(n.isOnline);
  EXPECT_FALSE(n.allowInsecure);
  EXPECT_FALSE(n.isBackup);
  // The other three booleans default to false; this one defaults to true, so a record without the
  // key keeps QUIC on.
  EXPECT_TRUE(n.naiveUseQuic);
  EXPECT_FALSE(n.addressV6.has_value());
  EXPECT_FALSE(n.xhttpAlpn.has_value());
  EXPECT_FALSE(n.edgeIps.has_value());
}

TEST(VpnNode, ReadingTable) {
  struct Case {
    const char* what;
    const char* key;
    Json value;  // a discarded value removes the key
    bool ok;
  };
  // Numbers may be fractional and lose their fraction, but there is no conversion between types:
  // the text "443" is not a port and 1 is not a bool. Null counts as absent for an optional key
  // and as an error for a required one. A single wrong element fails the whole list.
  const Case cases[] = {
      {"fractional port truncates", "port", 443.9, true},
      {"negative fractional port truncates toward zero", "shadowtlsVersion", -2.7, true},
      {"port as text fails", "port", "443", false},
      {"missing vlessUuid fails", "vlessUuid", Json(Json::value_t::discarded), false},
      {"null required key fails", "id", nullptr, false},
      {"null optional key is absent", "flow", nullptr, true},
      {"number in edgeIps fails", "edgeIps", Json::parse(R"(["1.1.1.1", 2])"), false},
      {"bool as text fails", "isOnline", "true", false},
      {"number as bool fails", "isBackup", 1, false},
      {"text as number fails", "hysteria2HopStart", "20000", false},
      {"list as text fails", "xhttpAlpn", "h3", false},
      {"text field as number fails", "serverName", 5, false},
  };
  for (const auto& c : cases) {
    // Starting from an accepted record and changing one key means that a throw can only come from
    // that key.
    Json j = minimalNode();
    // Erasing the key is a different case from storing null, and the table needs both. The
    // discarded value is only a marker for this and is never put into the record.
    if (c.value.is_discarded()) {
      j.erase(c.key);
    } else {
      j[c.key] = c.value;
    }
    if (c.ok) {
      EXPECT_NO_THROW(VpnNode::fromJson(j)) << c.what;
    } else {
      EXPECT_THROW(VpnNode::fromJson(j), TypeError) << c.what;
    }
  }
  Json j = minimalNode();
  // Truncation goes toward zero: 443.9 becomes 443 and -2.7 becomes -2, where rounding down would
  // give -3.
  j["port"] = 443.9;
  j["shadowtlsVersion"] = -2.7;
  // A key the reader doesn't know must not make it throw, so a record with additional keys still
  // reads.
  j["unknownKey"] = {1, 2};
  const VpnNode n = VpnNode::fromJson(j);
  EXPECT_EQ(n.port, 443);
  EXPECT_EQ(n.shadowtlsVersion, -2);
  // A node of another protocol still needs vlessUuid.
  Json hy2 = minimalNode();
  hy2["protocol"] = "hysteria2";
  hy2.erase("vlessUuid");
  EXPECT_THROW(VpnNode::fromJson(hy2), TypeError);
  // A top-level value that is not an object raises the same TypeError as a bad field, so a caller
  // has one type to catch for both.
  EXPECT_THROW(VpnNode::fromJson(Json::array()), TypeError);
}

TEST(VpnNode, EmptyAndAbsentListsStayApartThroughTheWriter) {
  Json j = minimalNode();
  // The two keys go in as [] and null. The first must become a present list without items, the
  // second no list at all, and the writer must give back the same two forms.
  j["xhttpAlpn"] = Json::array();
  j["edgeIps"] = nullptr;
  const VpnNode n = VpnNode::fromJson(j);
  ASSERT_TRUE(n.xhttpAlpn.has_value());
  EXPECT_TRUE(n.xhttpAlpn->empty());
  EXPECT_FALSE(n.edgeIps.has_value());
  const Json out = n.toJson();
  EXPECT_EQ(out["xhttpAlpn"], Json::array());
  EXPECT_TRUE(out["edgeIps"].is_null());
}

TEST(VpnNode, WriterWritesAll38KeysInOrderAndRoundTrips) {
  const Json in = fullNode();
  const VpnNode n = VpnNode::fromJson(in);
  const Json out = n.toJson();
  // Checked first with ASSERT, so a missing or added key shows up as a wrong count before the long
  // text comparison.
  ASSERT_EQ(out.size(), 38u);
  // The fixture lists the keys in declaration order.
  EXPECT_EQ(out.dump(), in.dump());
  EXPECT_EQ(VpnNode::fromJson(out), n);

  // Absent optionals are written as null and defaults are written out, so even the smallest record
  // yields 38 keys.
  const Json minimal = VpnNode::fromJson(minimalNode()).toJson();
  std::vector<std::string> keys;
  for (const auto& [k, v] : minimal.items()) keys.push_back(k);
  ASSERT_EQ(keys.size(), 38u);
  EXPECT_EQ(keys.front(), "id");
  // Port is fifth because addressV6 is written before it even when it is null.
  EXPECT_EQ(keys[4], "port");
  EXPECT_EQ(keys.back(), "isBackup");
  EXPECT_TRUE(minimal["addressV6"].is_null());
  EXPECT_EQ(minimal["naiveUseQuic"], true);
  // A null that was written for an absent key reads back as absent, so the trip through the writer
  // leaves the record equal.
  EXPECT_EQ(VpnNode::fromJson(minimal), VpnNode::fromJson(minimalNode()));
}

TEST(VpnNode, EqualityAndHashCoverEveryFieldAndListOrder) {
  const VpnNode a = VpnNode::fromJson(fullNode());
  VpnNode b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  // Both b and c hold the same two addresses in opposite order, which makes them differ from each
  // other and from a.
  b.edgeIps = std::vector<std::string>{"9.9.9.9", "8.8.8.8"};
  VpnNode c = a;
  c.edgeIps = std::vector<std::string>{"8.8.8.8", "9.9.9.9"};
  EXPECT_NE(b, c);  // order matters
  VpnNode d = a;
  d.isBackup = false;
  EXPECT_NE(a, d);
  VpnNode e = a;
  e.xhttpAlpn = std::vector<std::string>{};
  VpnNode f = a;
  f.xhttpAlpn.reset();
  EXPECT_NE(e, f);  // empty list is not absent
  // The set would shrink to 3 if equality ignored the list order, since b and c would then be the
  // same entry.
  std::unordered_set<VpnNode> set{a, b, c, d};
  EXPECT_EQ(set.size(), 4u);
  // The lookup uses a newly parsed record, not a copy of a. It succeeds only if equal records also
  // have equal hashes.
  EXPECT_EQ(set.count(VpnNode::fromJson(fullNode())), 1u);
}

TEST(VpnNode, TextFormLeavesOutCredentials) {
  // The whole text is fixed here, so a field added to it has to be added to this string. Absent
  // optionals print as null, while vlessUuid and the four password fields are left out along with
  // their names; that leaves 33 of the 38 fields.
  EXPECT_EQ(VpnNode::fromJson(minimalNode()).toString(),
            "VpnNode(id: n1, name: Tokyo, address: 1.2.3.4, addressV6: null, port: 443, protocol: vless, "
            "flow: null, security: null, publicKey: null, shortId: null, serverName: null, fingerprint: null, "
            "isOnline: false, countryCode: null, countryName: null, flagEmoji: null, shadowtlsVersion: null, "
            "handshakeServer: null, hysteria2HopStart: null, hysteria2HopEnd: null, hysteria2UpMbps: null, "
            "hysteria2DownMbps: null, pinnedPeerCertSha256: null, xhttpHost: null, xhttpPath: null, "
            "xhttpMode: null, xhttpAlpn: null, edgeIps: null, naiveUsername: null, naiveUseQuic: true, "
            "naiveQuicCongestion: null, allowInsecure: false, isBackup: false)");
  // The full record is needed for the search below, because in the minimal one the passwords are
  // absent and could not show up anyway.
  const std::string s = VpnNode::fromJson(fullNode()).toString();
  EXPECT_NE(s.find(", xhttpAlpn: [h3, h2], edgeIps: [9.9.9.9], naiveUsername: nu, naiveUseQuic: false, "),
            std::string::npos)
      << s;
  EXPECT_NE(s.find(", shadowtlsVersion: 3, handshakeServer: hs.example, hysteria2HopStart: 20000"),
            std::string::npos)
      << s;
  // The list holds secret values and key names alike. "ap," keeps its comma because plain "ap"
  // also occurs in the country name Japan, which is printed.
  for (const char* secret : {"uuid-1", "stp", "h2p", "ap,", "np,", "vlessUuid", "Password:"}) {
    EXPECT_EQ(s.find(secret), std::string::npos) << secret;
  }
}

}  // namespace vpn_node_test
