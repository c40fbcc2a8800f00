// What the screens get of the tunnel state: the projection of VpnState, with
// no node credential in it, across the bridge.
#include "app/features/vpn/providers/vpn_snapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/runtime/snapshot_bridge.h"
#include "testing/two_loops.h"

namespace talpex {
namespace vpn_snapshot_test {
namespace {

// A type with a member by the name of a node's connection secret (or its
// address) could carry it to the GUI.
template <typename S>
concept HoldsNodeCredential =
    requires(S s) { s.address; } || requires(S s) { s.addressV6; } || requires(S s) { s.port; } ||
    requires(S s) { s.vlessUuid; } || requires(S s) { s.publicKey; } || requires(S s) { s.shortId; } ||
    requires(S s) { s.serverName; } || requires(S s) { s.shadowtlsPassword; } ||
    requires(S s) { s.hysteria2Password; } || requires(S s) { s.anytlsPassword; } ||
    requires(S s) { s.naiveUsername; } || requires(S s) { s.naivePassword; } ||
    requires(S s) { s.pinnedPeerCertSha256; } || requires(S s) { s.edgeIps; } || requires(S s) { s.xhttpHost; };

// Positive control for the two checks below: a requires-expression over a name that no type has is
// simply false, so a stale list would let any type pass. The names are joined with ||, so one
// match on VpnNode is enough here; it does not prove that each listed name still exists.
static_assert(HoldsNodeCredential<VpnNode>, "the check must see a node's secrets");
static_assert(!HoldsNodeCredential<VpnSnapshot>);
// Node needs a check of its own because the concept looks only at direct members and does not
// descend into currentNode or nodes.
static_assert(!HoldsNodeCredential<VpnSnapshot::Node>);

// A node whose every secret is a text that says so.
VpnNode secretNode(const std::string& id, const std::string& country, bool backup = false) {
  VpnNode n;
  n.id = id;
  n.name = "Node " + id;
  // The marker "secret" is what the search in the projection test looks for. The id, name and
  // country texts do reach the snapshot, so callers must pass an id and a country without that
  // word.
  n.address = "secret-address-" + id;
  n.addressV6 = "secret-v6-" + id;
  // A number cannot carry the marker, so for the port only the compile-time check on the member
  // name applies.
  n.port = 443;
  n.protocol = "vless";
  n.vlessUuid = "secret-uuid-" + id;
  n.publicKey = "secret-key-" + id;
  n.shortId = "secret-short-" + id;
  n.serverName = "secret-sni-" + id;
  n.hysteria2Password = "secret-hy2-" + id;
  n.anytlsPassword = "secret-anytls-" + id;
  n.naiveUsername = "secret-user-" + id;
  n.naivePassword = "secret-pass-" + id;
  n.countryCode = country;
  n.countryName = "Country " + country;
  n.isBackup = backup;
  return n;
}

// Every text the snapshot holds.
std::vector<std::string> texts(const VpnSnapshot& s) {
  // Unset optionals are skipped. A text member newly added to VpnSnapshot or its Node has to be
  // added here too, or the search for the marker will not look at it.
  std::vector<std::string> out;
  if (s.error) out.push_back(*s.error);
  auto add = [&out](const VpnSnapshot::Node& n) {
    out.push_back(n.id);
    out.push_back(n.name);
    if (n.countryCode) out.push_back(*n.countryCode);
    if (n.countryName) out.push_back(*n.countryName);
  };
  if (s.currentNode) add(*s.currentNode);
  for (const auto& n : s.nodes) add(n);
  return out;
}

TEST(VpnSnapshotTest, ProjectsTheStateWithoutAnyNodeSecret) {
  const auto a = secretNode("a", "DE");
  const auto b = secretNode("b", "JP");
  const auto spare = secretNode("spare", "US", true);
  struct Case {
    const char* name;
    VpnState state;
  };
  const std::vector<Case> cases = {
      {"initial", VpnState::initial()},
      {"nodes without a current one", VpnState::initial().copyWith({.nodes = std::vector<VpnNode>{a, b}})},
      {"connected, degraded, through the CDN",
       VpnState::initial().copyWith({.status = VpnStatus::connected, .currentNode = b,
                                     .nodes = std::vector<VpnNode>{a, b, spare}, .degraded = true, .viaCdn = true,
                                     .tempAuto = true})},
      {"failed", VpnState::initial().copyWith({.status = VpnStatus::error, .currentNode = spare,
                                                .nodes = std::vector<VpnNode>{a, spare}, .error = "Exception: boom"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = VpnSnapshot::of(c.state);
    EXPECT_EQ(s.status, c.state.status());
    EXPECT_EQ(s.error, c.state.error());
    EXPECT_EQ(s.degraded, c.state.degraded());
    EXPECT_EQ(s.viaCdn, c.state.viaCdn());
    EXPECT_EQ(s.tempAuto, c.state.tempAuto());
    // ASSERT rather than EXPECT, since the block below dereferences both optionals and relies on
    // them being set together.
    ASSERT_EQ(s.currentNode.has_value(), c.state.currentNode().has_value());
    if (s.currentNode) {
      const auto& current = *c.state.currentNode();
      EXPECT_EQ(*s.currentNode, (VpnSnapshot::Node{current.id, current.name, current.countryCode,
                                                   current.countryName, current.isBackup}));
    }
    // Equal sizes are required before the loop indexes the state's list with the snapshot's
    // positions.
    ASSERT_EQ(s.nodes.size(), c.state.nodes().size());
    for (std::size_t i = 0; i < s.nodes.size(); ++i) {
      EXPECT_EQ(s.nodes[i].id, c.state.nodes()[i].id);  // the state's order
      EXPECT_EQ(s.nodes[i].isBackup, c.state.nodes()[i].isBackup);
    }
    for (const auto& text : texts(s)) EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  }
}

// Three snapshots are expected for two set() calls, because the mirror also delivers the value
// that was there when it was attached.
TEST(VpnSnapshotTest, TheTunnelStateCrossesTheBridgeAsItsSnapshot) {
  testkit::TwoLoops t;
  Observable<VpnState> holder(VpnState::initial());
  const Observable<VpnState>& view = holder;  // what VpnNotifier::observable() hands out
  std::vector<VpnSnapshot> seen;
  auto handle = t.onEngine([&] {
    return snapshot_bridge::mirror(t.engine.get_executor(), view, VpnSnapshot::of, t.post(),
                                   [&](const VpnSnapshot& s) { seen.push_back(s); });
  });
  const auto node = secretNode("a", "DE");
  t.onEngine([&] {
    holder.set(VpnState::initial().copyWith({.status = VpnStatus::connecting, .currentNode = node}));
    // Built from holder.get(), so the node set one line earlier is kept; that is why the last
    // snapshot still has a currentNode.
    holder.set(holder.get().copyWith({.status = VpnStatus::connected}));
    return 0;
  });
  t.drain();
  // The copy is taken on the GUI loop, after the drain, instead of reading the vector directly
  // from the test's thread.
  const auto got = t.onGui([&] { return seen; });
  ASSERT_EQ(got.size(), 3u);
  // The projection of the initial state must equal a default-constructed snapshot.
  EXPECT_EQ(got[0], VpnSnapshot{});
  EXPECT_EQ(got[1].status, VpnStatus::connecting);
  EXPECT_EQ(got[2].status, VpnStatus::connected);
  ASSERT_TRUE(got[2].currentNode);
  EXPECT_EQ(got[2].currentNode->countryCode, "DE");
  // The mirror is closed while `seen`, which its callback holds by reference, still exists.
  t.onGui([&] {
    handle.close();
    return 0;
  });
}

}  // namespace
}  // namespace vpn_snapshot_test
}  // namespace talpex
