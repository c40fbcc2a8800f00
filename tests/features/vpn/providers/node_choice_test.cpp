// Which node is current after a fetch or a restore, and the cached list's form.
#include "app/features/vpn/providers/node_choice.h"

#include <gtest/gtest.h>

#include "app/core/runtime/errors.h"
#include "testing/node_fixtures.h"

namespace talpex {
namespace node_choice_test {
namespace {

using testnodes::backup;
using testnodes::vless;

// The choice falls through in order: the current id if still listed, then the remembered id, then
// the first primary, then the first node of any kind.
TEST(NodeChoiceTest, CurrentNodeAfterAFetch) {
  struct Case {
    const char* name;
    std::vector<VpnNode> fetched;
    std::optional<std::string> currentId;
    std::optional<std::string> lastId;
    std::optional<std::string> chosen;
  };
  // The backup comes first on purpose, so that "first primary" (p1) and "first node" (b1) give
  // different answers.
  const std::vector<VpnNode> list = {backup(vless("b1")), vless("p1"), vless("p2")};
  const std::vector<Case> cases = {
      {"the current node stays", list, "p2", "p1", "p2"},
      {"current gone: the remembered one", list, "gone", "p2", "p2"},
      {"both gone: the first primary in backend order", list, "gone", "gone", "p1"},
      {"nothing known: the first primary", list, std::nullopt, std::nullopt, "p1"},
      {"only backups: the first node", {backup(vless("b1")), backup(vless("b2"))}, std::nullopt, "x", "b1"},
      {"a backup may stay current", list, "b1", std::nullopt, "b1"},
      {"empty list: none", {}, "p1", "p1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chosen = node_choice::afterRefresh(c.fetched, c.currentId, c.lastId);
    // Reduced to an optional id, so that no choice from an empty list compares equal to nullopt.
    EXPECT_EQ(chosen ? std::optional<std::string>(chosen->id) : std::nullopt, c.chosen);
  }
}

TEST(NodeChoiceTest, TheCachedListRoundTripsAndDamageIsAFailure) {
  const std::vector<VpnNode> list = {vless("p1"), backup(vless("b1"))};
  EXPECT_EQ(node_choice::decodeCached(node_choice::encodeCached(list)), list);
  // An empty array is a valid cache and gives an empty list. Damage throws instead, so callers can
  // tell the two apart: FormatError for broken JSON or a top level that is no array, TypeError for
  // an entry that lacks fields.
  EXPECT_TRUE(node_choice::decodeCached("[]").empty());
  EXPECT_THROW(node_choice::decodeCached("{\"id\":\"p1\"}"), FormatError);
  EXPECT_THROW(node_choice::decodeCached("[{\"id\":\"p1\"}]"), TypeError);
  EXPECT_THROW(node_choice::decodeCached("[{"), FormatError);
}

}  // namespace
}  // namespace node_choice_test
}  // namespace talpex
