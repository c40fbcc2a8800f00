#include "worker/connection_cap.h"

#include <vector>

#include <gtest/gtest.h>

namespace talpex {
namespace connection_cap_test {
namespace {

// Whether `uid` got a place; the place is kept in `held`.
bool admitted(ConnectionCap& cap, uid_t uid, std::vector<ConnectionCap::Place>& held) {
  auto place = cap.admit(uid);
  if (place) held.push_back(std::move(*place));
  return place.has_value();
}

TEST(ConnectionCap, HoldsBothCapsAndGivesPlacesBack) {
  ConnectionCap cap(5, 2, 2);
  std::vector<ConnectionCap::Place> held;
  auto take = [&](uid_t uid) { return admitted(cap, uid, held); };
  EXPECT_TRUE(take(1000));
  EXPECT_TRUE(take(1000));
  EXPECT_FALSE(take(1000));  // the user's cap
  EXPECT_TRUE(take(1001));
  EXPECT_TRUE(take(1001));
  EXPECT_TRUE(take(1002));
  EXPECT_FALSE(take(1003));  // the cap in all

  held.erase(held.begin());  // one of uid 1000's goes
  EXPECT_TRUE(take(1000));
  EXPECT_FALSE(take(1002));
  held.clear();
  for (uid_t uid : {1002u, 1002u, 1003u, 1003u, 1004u}) EXPECT_TRUE(take(uid)) << uid;
}

// However many users fill their places, root's own stay free; and root's
// take none of theirs.
TEST(ConnectionCap, RootHasPlacesOfItsOwn) {
  ConnectionCap cap(4, 2, 2);
  std::vector<ConnectionCap::Place> held;
  auto take = [&](uid_t uid) { return admitted(cap, uid, held); };
  EXPECT_TRUE(take(0));
  EXPECT_TRUE(take(0));
  EXPECT_FALSE(take(0));  // root's own are all it has
  for (uid_t uid : {1000u, 1000u, 1001u, 1001u}) EXPECT_TRUE(take(uid)) << uid;
  EXPECT_FALSE(take(1002));
  held.erase(held.begin());  // one of root's goes
  EXPECT_FALSE(take(1002));  // and is root's again
  EXPECT_TRUE(take(0));
}

}  // namespace
}  // namespace connection_cap_test
}  // namespace talpex
