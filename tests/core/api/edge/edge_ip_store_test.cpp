// The edge store over the preferences: round trips, damaged values, failed writes.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/api/edge/shared_preferences_edge_ip_store.h"
#include "app/core/runtime/errors.h"
#include "testing/failing_preferences.h"
#include "testing/run_task.h"

namespace edge_ip_store_test {

using namespace talpex;

namespace {

// Runs the edge store against in-memory preferences that the tests also reach directly, to plant
// raw values and to see what was written. Each store call is a coroutine that runTask drives on
// the fixture's io_context. The tests cover round trips, stored values of the wrong shape, and
// writes that fail. Reads answer such values with an empty result, and failed writes return
// without a throw, so callers see no exception in either case.
struct StoreFixture : ::testing::Test {
  asio::io_context io;
  std::shared_ptr<Preferences> prefs = Preferences::inMemory();
  SharedPreferencesEdgeIpStore store{prefs};
};

// Each call builds an equal value from fixed data, so a test can write one copy and compare with
// another. The address list stays empty, as channels alone make a cache readable.
EdgeIpCache sampleCache() {
  EdgeIpCache cache;
  cache.channels = {EdgeChannel::cfAnycast("api.test"), *EdgeChannel::cfPrimary("api.test", {"192.0.2.1"})};
  cache.ttlSeconds = 600;
  cache.fetchedAtMs = 1'780'000'000'000;
  cache.p3Sources = {"https://m.test/p3/edge.json"};
  return cache;
}

}  // namespace

TEST_F(StoreFixture, RoundTripsEveryKey) {
  EXPECT_FALSE(testkit::runTask(io, store.readCache()));
  EXPECT_FALSE(testkit::runTask(io, store.readLastGood()));
  EXPECT_FALSE(testkit::runTask(io, store.readLastGoodIp()));
  EXPECT_FALSE(testkit::runTask(io, store.readP3MaxSeq()));

  testkit::runTask(io, store.writeCache(sampleCache()));
  EXPECT_EQ(testkit::runTask(io, store.readCache()), sampleCache());
  EXPECT_EQ(*prefs->getString("edge_ip_cache"), sampleCache().toJson().dump()) << "compact JSON text";

  EdgeLastGood lastGood{"cf-primary", {{"cf-primary", "192.0.2.1"}}, 1'780'000'000'000};
  testkit::runTask(io, store.writeLastGood(lastGood));
  EXPECT_EQ(testkit::runTask(io, store.readLastGood()), lastGood);

  testkit::runTask(io, store.writeP3MaxSeq(41));
  EXPECT_EQ(testkit::runTask(io, store.readP3MaxSeq()), 41);
  EXPECT_EQ(prefs->getInt("edge_p3_max_seq"), 41);

  // Planted directly in the preferences, because this test covers only the reading side of that
  // key.
  prefs->put("edge_ip_last_good", "192.0.2.5");
  EXPECT_EQ(testkit::runTask(io, store.readLastGoodIp()), "192.0.2.5");
}

TEST_F(StoreFixture, DamagedValuesReadAsAbsent) {
  // Most rows hold text that fails to parse or parses to an unusable shape. Others have the wrong
  // stored type, such as a real object where JSON text is expected, or 12.5 and the text 12 where
  // an integer is expected.
  const std::pair<const char*, Json> damaged[] = {
      {"edge_ip_cache", Json("{not json")},
      {"edge_ip_cache", Json("[1,2]")},
      {"edge_ip_cache", Json("")},
      {"edge_ip_cache", Json(R"({"ips":[],"channels":[]})")},
      {"edge_ip_cache", Json(17)},
      {"edge_last_good", Json("\"text\"")},
      {"edge_last_good", Json("{broken")},
      {"edge_last_good", Json::object()},
      {"edge_ip_last_good", Json("")},
      {"edge_ip_last_good", Json(5)},
      {"edge_p3_max_seq", Json("12")},
      {"edge_p3_max_seq", Json(12.5)},
  };
  for (const auto& [key, value] : damaged) {
    prefs->put(key, value);
    EXPECT_FALSE(testkit::runTask(io, store.readCache())) << key << " " << value.dump();
    EXPECT_FALSE(testkit::runTask(io, store.readLastGood())) << key << " " << value.dump();
    EXPECT_FALSE(testkit::runTask(io, store.readLastGoodIp())) << key << " " << value.dump();
    EXPECT_FALSE(testkit::runTask(io, store.readP3MaxSeq())) << key << " " << value.dump();
    // Without the erase, one bad value would still be present while the next row is checked.
    prefs->erase(key);
  }
}

TEST(EdgeIpStore, FailedWritesAreSwallowed) {
  asio::io_context io;
  Json before = Json::object();
  before["edge_p3_max_seq"] = 2;
  auto prefs = std::make_shared<testkit::FailingPreferences>(before);
  SharedPreferencesEdgeIpStore store(prefs);
  EXPECT_NO_THROW(testkit::runTask(io, store.writeCache(sampleCache())));
  EXPECT_NO_THROW(testkit::runTask(io, store.writeLastGood(EdgeLastGood{})));
  EXPECT_NO_THROW(testkit::runTask(io, store.writeP3MaxSeq(3)));
}

TEST_F(StoreFixture, AValueThatCannotBeSerialisedIsDroppedWithoutAThrow) {
  // A good record goes in first, so the test can show that a failed write leaves the earlier one
  // in place.
  testkit::runTask(io, store.writeLastGood(EdgeLastGood{"cf-anycast", {}, 5}));
  const auto before = prefs->getString("edge_last_good");
  // Neither string is valid UTF-8: the byte ff can never occur in it, and c3 opens a two-byte
  // sequence that is cut off.
  EdgeLastGood bad{"cf-\xff", {{"jump-tls-1", "203.0.113.\xc3"}}, 6};
  EXPECT_NO_THROW(testkit::runTask(io, store.writeLastGood(bad)));
  EdgeIpCache badCache = sampleCache();
  badCache.p3Sources = {"https://m.test/\xfe"};
  EXPECT_NO_THROW(testkit::runTask(io, store.writeCache(badCache)));
  EXPECT_EQ(prefs->getString("edge_last_good"), before);
  // No cache had been stored before, so the dropped write must not leave even an empty entry.
  EXPECT_FALSE(prefs->containsKey("edge_ip_cache"));
}

}  // namespace edge_ip_store_test
