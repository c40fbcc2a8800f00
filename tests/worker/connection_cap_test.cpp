#include "worker/connection_cap.h"

#include <vector>

#include <gtest/gtest.h>

namespace talpex {
namespace connection_cap_test {
namespace {

TEST(ConnectionCap, HoldsBothCapsAndGivesPlacesBack) {
  ConnectionCap cap(5, 2);
  std::vector<ConnectionCap::Place> held;
  auto take = [&](uid_t uid) {
    auto place = cap.admit(uid);
    if (place) held.push_back(std::move(*place));
    return place.has_value();
  };
  EXPECT_TRUE(take(1000));
  EXPECT_TRUE(take(1000));
  EXPECT_FALSE(take(1000));  // the user's cap
  EXPECT_TRUE(take(1001));
  EXPECT_TRUE(take(0));
  EXPECT_TRUE(take(0));
  EXPECT_FALSE(take(1002));  // the cap in all, whoever asks
  EXPECT_FALSE(take(0));

  held.erase(held.begin());  // one of uid 1000's goes
  EXPECT_TRUE(take(1000));
  EXPECT_FALSE(take(1002));
  held.clear();
  for (uid_t uid : {1002u, 1002u, 1003u, 1003u, 1004u}) EXPECT_TRUE(take(uid)) << uid;
}

}  // namespace
}  // namespace connection_cap_test
}  // namespace talpex
