// The remembered edge list and the last-good record: reading, writing, freshness.
#include <gtest/gtest.h>

#include "app/core/api/edge/edge_ip_cache.h"
#include "app/core/api/edge/edge_last_good.h"

namespace edge_ip_cache_test {

using namespace talpex;

namespace {

// Pins down how the remembered edge data is read from JSON, written back and judged for age.
// Reading is lenient: a member of the wrong type falls back to a default or is dropped, while a
// cache left with neither channels nor addresses is refused as a whole. Writing has a fixed key
// order and leaves out unset optional members. Every age check takes this fixed time as its
// present, so limits can be tested to the millisecond.
constexpr std::int64_t kNow = 1'780'000'000'000;  // some epoch ms
const char* kRelay = R"({"id":"r1","type":"jump","sni":"relay.test","ips":["192.0.2.1"],"transport":"tls"})";

}  // namespace

TEST(EdgeIpCache, ReadsDefaultsAndRejectsEmptyCaches) {
  // The one valid channel keeps the cache usable while the other members are wrong: a number as
  // text, a fraction, a number for a text. Among the sources only strings with a lower-case http
  // or https scheme survive.
  auto cache = EdgeIpCache::fromJson(json_read::parse(
      std::string(R"({"channels":[)") + kRelay +
      R"(],"ttlSeconds":"60","fetchedAtMs":1.5,"updatedAt":5,"p3Sources":["https://m.test/a","ftp://x","HTTPS://y",3,"http://z.test/b"]})"));
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->ttlSeconds, 21600);
  EXPECT_EQ(cache->fetchedAtMs, 0);
  EXPECT_FALSE(cache->updatedAt);
  EXPECT_EQ(cache->p3Sources, (std::vector<std::string>{"https://m.test/a", "http://z.test/b"}));
  EXPECT_TRUE(cache->ips.empty());

  EXPECT_FALSE(EdgeIpCache::fromJson(json_read::parse(R"({"ips":[],"channels":[]})")));
  EXPECT_FALSE(EdgeIpCache::fromJson(json_read::parse(R"({"channels":[{"id":"x"}]})")))
      << "only invalid channels and no addresses: no usable cache";
  EXPECT_FALSE(EdgeIpCache::fromJson(Json::array()));
  EXPECT_TRUE(EdgeIpCache::parseP3Sources(Json("https://x")).empty());
}

TEST(EdgeIpCache, EffectiveChannels) {
  // Without channels, the bare addresses become a single cf-primary channel, and only there is the
  // invalid one filtered out.
  auto legacy = *EdgeIpCache::fromJson(json_read::parse(R"({"ips":["192.0.2.7","nope"]})"));
  EXPECT_EQ(legacy.ips, (std::vector<std::string>{"192.0.2.7", "nope"})) << "kept without an address check";
  auto effective = legacy.effectiveChannels("api.test");
  ASSERT_EQ(effective.size(), 1u);
  EXPECT_EQ(effective[0].id, "cf-primary");
  EXPECT_EQ(effective[0].ips, (std::vector<std::string>{"192.0.2.7"}));

  // A non-empty address list is enough for reading to succeed, so callers can hold a cache that
  // yields no channels.
  auto junk = *EdgeIpCache::fromJson(json_read::parse(R"({"ips":["nope"]})"));
  EXPECT_TRUE(junk.effectiveChannels("api.test").empty());

  // Once channels are present they are used alone, and the bare address does not add a cf-primary
  // entry.
  auto withChannels = *EdgeIpCache::fromJson(
      json_read::parse(std::string(R"({"ips":["192.0.2.7"],"channels":[)") + kRelay + "]}"));
  ASSERT_EQ(withChannels.effectiveChannels("api.test").size(), 1u);
  EXPECT_EQ(withChannels.effectiveChannels("api.test")[0].id, "r1");
}

TEST(EdgeIpCache, JsonFormKeyOrderAndOptionalMembers) {
  EdgeIpCache cache;
  cache.ips = {};
  // The relay text has no priority, so the 1000 in the expected output is the default filled in on
  // reading.
  cache.channels = {*EdgeChannel::fromJson(json_read::parse(kRelay))};
  cache.fetchedAtMs = kNow;
  EXPECT_EQ(cache.toJson().dump(),
            std::string(R"({"ips":[],"channels":[)") + R"({"id":"r1","type":"jump","sni":"relay.test","ips":["192.0.2.1"],"transport":"tls","priority":1000})" +
                R"(],"ttlSeconds":21600,"fetchedAtMs":1780000000000})");
  cache.updatedAt = "2026-12-01";
  cache.p3Sources = {"https://m.test/p3"};
  EXPECT_EQ(EdgeIpCache::fromJson(cache.toJson()), cache);
  EXPECT_TRUE(cache.toJson().dump().ends_with(
      R"("fetchedAtMs":1780000000000,"updatedAt":"2026-12-01","p3Sources":["https://m.test/p3"]})"));
}

TEST(EdgeIpCache, Freshness) {
  EdgeIpCache cache;
  cache.ips = {"192.0.2.1"};
  cache.ttlSeconds = 21600;
  cache.fetchedAtMs = kNow - 21'599'000;
  EXPECT_TRUE(cache.isFresh(kNow));
  // The age now equals the lifetime of 21600 s, which already counts as stale; one second less was
  // fresh.
  cache.fetchedAtMs = kNow - 21'600'000;
  EXPECT_FALSE(cache.isFresh(kNow));
  cache.fetchedAtMs = kNow + 60'000;  // written before the clock was set back
  EXPECT_FALSE(cache.isFresh(kNow)) << "a stamp from the future is stale";
  cache.fetchedAtMs = kNow;
  // Turning this many seconds into milliseconds would not fit in 64 bits.
  cache.ttlSeconds = INT64_MAX;  // damaged value: no overflow
  EXPECT_TRUE(cache.isFresh(kNow));
  cache.ttlSeconds = -5;
  EXPECT_FALSE(cache.isFresh(kNow));
  // Subtracting this stamp from the present would overflow, yet the answer must still be stale.
  cache.fetchedAtMs = INT64_MIN;
  cache.ttlSeconds = 21600;
  EXPECT_FALSE(cache.isFresh(kNow));
}

TEST(EdgeLastGood, ReadingWritingAndStaleness) {
  // An empty channel id and a stamp given as text both read as unset; the map keeps only entries
  // with a non-empty string.
  auto record = *EdgeLastGood::fromJson(json_read::parse(
      R"({"channelId":"","ips":{"cf-primary":"192.0.2.1","bad":"","num":3},"verifiedAtMs":"1"})"));
  EXPECT_FALSE(record.channelId);
  EXPECT_EQ(record.ips, (std::map<std::string, std::string>{{"cf-primary", "192.0.2.1"}}));
  EXPECT_FALSE(record.verifiedAtMs);
  EXPECT_TRUE(record.isStale(kNow)) << "no stamp";
  EXPECT_EQ(record.toJson().dump(), R"({"ips":{"cf-primary":"192.0.2.1"}})");
  EXPECT_FALSE(EdgeLastGood::fromJson(Json("x")));
  EXPECT_TRUE(EdgeLastGood::fromJson(json_read::parse(R"({"ips":[1]})"))->ips.empty());

  // Unlike the cache lifetime, this limit is inclusive: an age of 21600000 ms still passes and one
  // more millisecond does not.
  EdgeLastGood good{"jump-tls-1", {{"jump-tls-1", "198.51.100.1"}}, kNow - 21'600'000};
  EXPECT_FALSE(good.isStale(kNow)) << "exactly 6 h is not stale";
  EXPECT_TRUE(good.isStale(kNow + 1));
  good.verifiedAtMs = kNow + 1;
  EXPECT_TRUE(good.isStale(kNow)) << "a stamp from the future is stale";
  EXPECT_EQ(good.toJson().dump(),
            R"({"channelId":"jump-tls-1","ips":{"jump-tls-1":"198.51.100.1"},"verifiedAtMs":1780000000001})");
  EXPECT_EQ(EdgeLastGood::fromJson(good.toJson()), good);
}

}  // namespace edge_ip_cache_test
