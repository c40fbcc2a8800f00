// The tunnel state record and its copyWith rules.
#include <gtest/gtest.h>

#include "app/features/vpn/data/vpn_state.h"

namespace vpn_state_test {

using namespace talpex;

namespace {
// Checks the tunnel state as a value: its starting fields, the text of each status and what
// copyWith keeps or replaces. This helper fills in a small node whose name equals its id, so two
// nodes differ by one argument. The copy tests start from one state with every field changed and
// derive each further state from it.
VpnNode node(const std::string& id) {
  VpnNode n;
  n.id = id;
  n.name = id;
  n.address = "1.2.3.4";
  n.port = 443;
  n.protocol = "vless";
  n.vlessUuid = "u";
  return n;
}
}  // namespace

TEST(VpnStatus, TextForm) {
  // The text carries the type name in front, so a comparison with plain "disconnected" would not
  // match.
  EXPECT_EQ(vpn_status::toString(VpnStatus::disconnected), "VpnStatus.disconnected");
  EXPECT_EQ(vpn_status::toString(VpnStatus::connecting), "VpnStatus.connecting");
  EXPECT_EQ(vpn_status::toString(VpnStatus::connected), "VpnStatus.connected");
  EXPECT_EQ(vpn_status::toString(VpnStatus::error), "VpnStatus.error");
}

TEST(VpnState, InitialValues) {
  const VpnState& s = VpnState::initial();
  EXPECT_EQ(s.status(), VpnStatus::disconnected);
  EXPECT_FALSE(s.currentNode());
  EXPECT_TRUE(s.nodes().empty());
  EXPECT_FALSE(s.error());
  EXPECT_TRUE(s.nodeLatencies().empty());
  EXPECT_FALSE(s.degraded());
  EXPECT_FALSE(s.viaCdn());
  EXPECT_FALSE(s.tempAuto());
}

TEST(VpnState, CopyWithKeepsWhatIsNotGivenAndErrorUsesItsSentinel) {
  // Each field gets a value that differs from its initial one. A copy that fell back to a default
  // instead of keeping the field would therefore show it.
  const VpnState failed = VpnState::initial().copyWith(
      {.status = VpnStatus::error, .currentNode = node("a"), .nodes = std::vector<VpnNode>{node("a"), node("b")},
       .error = "boom", .nodeLatencies = std::map<std::string, std::int64_t>{{"a", 40}}, .degraded = true,
       .viaCdn = true, .tempAuto = true});
  EXPECT_EQ(failed.status(), VpnStatus::error);
  EXPECT_EQ(failed.error(), "boom");
  EXPECT_EQ(failed.nodes().size(), 2u);
  EXPECT_EQ(failed.nodeLatencies().at("a"), 40);
  EXPECT_TRUE(failed.degraded() && failed.viaCdn() && failed.tempAuto());

  // Leaving error out keeps it.
  const VpnState connected = failed.copyWith({.status = VpnStatus::connected});
  EXPECT_EQ(connected.status(), VpnStatus::connected);
  EXPECT_EQ(connected.error(), "boom");
  // Passing none clears it.
  EXPECT_FALSE(failed.copyWith({.error = std::nullopt}).error());
  // An empty optional counts as given, just like a plain nullopt. For error there are three cases:
  // left out keeps the text, none clears it, and a text replaces it.
  EXPECT_FALSE(failed.copyWith({.error = std::optional<std::string>{}}).error());
  EXPECT_EQ(failed.copyWith({.error = std::string("other")}).error(), "other");
  // currentNode cannot be cleared through copyWith.
  const VpnState kept = failed.copyWith({.currentNode = std::nullopt});
  ASSERT_TRUE(kept.currentNode());
  EXPECT_EQ(kept.currentNode()->id, "a");
  EXPECT_EQ(failed.copyWith({.currentNode = node("b")}).currentNode()->id, "b");
  // Booleans given as false replace true.
  EXPECT_FALSE(failed.copyWith({.degraded = false}).degraded());
  // Replacing one flag must not touch its neighbour, which still holds the true it was given
  // above.
  EXPECT_TRUE(failed.copyWith({.degraded = false}).viaCdn());
  // The original is untouched.
  EXPECT_EQ(failed.status(), VpnStatus::error);
  // An empty change gives an equal record, so copying alone never looks like a new state.
  EXPECT_EQ(VpnState::initial(), VpnState::initial().copyWith({}));
}

}  // namespace vpn_state_test
