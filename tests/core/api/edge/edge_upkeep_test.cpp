// The upkeep's readers and seeding, without sockets.
#include <gtest/gtest.h>

#include "app/core/api/edge/edge_upkeep.h"
#include "app/core/api/edge/shared_preferences_edge_ip_store.h"
#include "app/core/api/tls_context.h"
#include "app/core/runtime/spawn.h"
#include "testing/virtual_clock.h"
#include "testing/edge_test_support.h"
#include "testing/edge_upkeep_peer.h"

namespace edge_upkeep_test {

using namespace talpex;
using namespace std::chrono_literals;

namespace {

// Construction and start() are separate so that a test can fill the store first; the upkeep reads
// it while start() runs. The clock is virtual, and time moves only when a test moves it.
struct Fixture {
  asio::io_context io;
  testkit::VirtualClock clock{io};
  std::unique_ptr<asio::ssl::context> tls = TlsContext::makeClient();
  std::shared_ptr<Preferences> prefs = Preferences::inMemory();
  std::shared_ptr<SharedPreferencesEdgeIpStore> store = std::make_shared<SharedPreferencesEdgeIpStore>(prefs);
  std::shared_ptr<EdgeConnectionManager> manager;
  std::shared_ptr<EdgeUpkeep> upkeep;

  void start(std::vector<edge_oob_key_table::Entry> keys = {}) {
    EdgeConnectionManager::Options o;
    o.apiHost = "api.test";
    o.channels = {EdgeChannel::cfAnycast("api.test")};
    o.store = store;
    o.tls = tls.get();
    o.clock = &clock;
    manager = EdgeConnectionManager::create(io.get_executor(), std::move(o));
    EdgeUpkeep::Options u;
    u.manager = manager;
    // No mirror, port or version resolver is set, unlike in the socket tests.
    // OptionalKeysAreLeftOut relies on the missing resolver.
    u.oobKeyTable = std::move(keys);
    upkeep = EdgeUpkeep::create(std::move(u));
    // Runs the seeding that create has started. After this call channelsLoaded() is true, with no
    // further turn of the loop.
    clock.poll();
  }
  // Uses the clock the manager was given, so a record stamped with this value has an age of zero.
  std::int64_t nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count();
  }
};

// Wraps data in the backend's answer form. The 99 is the fetch time handed to the reader, and it
// must come back unchanged as fetchedAtMs.
std::optional<EdgeIpCache> remote(const std::string& data) {
  return EdgeUpkeep::readRemoteList(json_read::parse(R"({"code":200,"data":)" + data + "}"), 99);
}

const char* kChannel = R"({"id":"j1","type":"jump","sni":"relay.test","ips":["192.0.2.7"],"transport":"tls"})";

}  // namespace

TEST(EdgeUpkeepRemoteList, TtlAndAddressRules) {
  struct Case {
    std::string ttl;
    std::int64_t stored;
  };
  // Only a positive whole number is taken as it stands, down to 1. Zero, a negative, a fraction, a
  // quoted number and null all fall back to 21600 seconds, which is 6 hours.
  for (const auto& c : std::vector<Case>{{"0", 21600}, {"-5", 21600}, {"1.5", 21600}, {"\"60\"", 21600},
                                         {"null", 21600}, {"1", 1}, {"3600", 3600}}) {
    const auto cache = remote(R"({"ips":["192.0.2.1"],"ttlSeconds":)" + c.ttl + "}");
    ASSERT_TRUE(cache) << c.ttl;
    EXPECT_EQ(cache->ttlSeconds, c.stored) << c.ttl;
  }
  // Bad entries are dropped one by one: the host name and the number 7 go, the IPv4 and IPv6
  // addresses stay in order. An updatedAt that is not a string counts as absent and does not spoil
  // the list.
  const auto mixed = remote(R"({"ips":["192.0.2.1","front.test",7,"2001:db8::1"],"updatedAt":5})");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->ips, (std::vector<std::string>{"192.0.2.1", "2001:db8::1"}));
  EXPECT_EQ(mixed->updatedAt, std::nullopt);
  EXPECT_EQ(mixed->fetchedAtMs, 99);

  // The channel with the empty id is dropped, and one valid channel is enough for the list to
  // count.
  const auto withChannels = remote(std::string(R"({"channels":[)") + kChannel + R"(,{"id":""}],"updatedAt":"v9"})");
  ASSERT_TRUE(withChannels);
  ASSERT_EQ(withChannels->channels.size(), 1u);
  EXPECT_EQ(withChannels->updatedAt, "v9");

  // No usable address and no channel means no list at all, so a caller cannot mistake such an
  // answer for an empty but valid one. Data that is no object ends the same way.
  for (const char* none : {R"({"ips":["host.test"]})", R"({})", R"([1])", R"("x")", R"(null)"}) {
    EXPECT_FALSE(remote(none)) << none;
  }
  EXPECT_FALSE(EdgeUpkeep::readRemoteList(json_read::parse(R"({"ips":["192.0.2.1"]})"), 1)) << "no data object";
}

TEST(EdgeUpkeepOob, AKeyThatIsNot32BytesLeavesTheFetcherWithoutItsKid) {
  Fixture f;
  edge_test::TestSigner signer;
  // The second key decodes to 5 bytes and the third does not decode. Both are left out without an
  // exception, and the good key beside them still works.
  f.start({{"p3-2026-11", base64::encodeUrlNoPadding(signer.publicKey())},
           {"p3-2026-12", base64::encodeUrlNoPadding("short")},
           {"p3-2027-01", "!!not base64!!"}});
  const auto& keys = EdgeUpkeepPeer::oobFallback(*f.upkeep).keys();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys.count("p3-2026-11"), 1u);
}

TEST(EdgeUpkeepSeed, SeedingFillsOnlyWhatIsUnsetAndTakesTheLegacyAddress) {
  Fixture f;
  EdgeIpCache cache;
  cache.ips = {"192.0.2.1"};
  cache.p3Sources = {"https://mirror.test/p3.json"};
  // The record names a channel that is not in the cached list, and its time is the current one, so
  // age cannot be why it would be ignored.
  EdgeLastGood lastGood{"jump-1", {{"jump-1", "192.0.2.9"}}, f.nowMs()};
  // All three writes must be done before start(), which reads the store once.
  edge_test::run(f.io, spawn::invoke([&]() -> Task<void> {
    co_await f.store->writeCache(cache);
    co_await f.store->writeLastGood(lastGood);
    co_await f.prefs->setString(SharedPreferencesEdgeIpStore::legacyLastGoodIpKey, "192.0.2.5");
  }));
  f.start();
  EXPECT_TRUE(f.upkeep->channelsLoaded());
  std::vector<std::string> ids;
  for (const auto& c : f.manager->channels()) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"cf-anycast", "cf-primary"})) << "the cached ips as cf-primary";
  // Restored from the record although the channel list above holds no jump-1.
  EXPECT_EQ(f.manager->activeChannelId(), "jump-1");
  EXPECT_EQ(f.manager->lastGoodIps().at("jump-1"), "192.0.2.9");
  EXPECT_EQ(f.manager->lastGoodIps().at("cf-primary"), "192.0.2.5") << "the legacy single address";
  EXPECT_EQ(f.upkeep->p3Sources(), cache.p3Sources);

  // The second run keeps what is set.
  f.manager->setActiveChannelId("cf-primary");
  // The store still holds jump-1 and 192.0.2.9. If seeding overwrote values already set, both
  // would come back here.
  f.manager->lastGoodIps()["jump-1"] = "192.0.2.10";
  edge_test::run(f.io, EdgeUpkeepPeer::seedFromStore(*f.upkeep));
  EXPECT_EQ(f.manager->activeChannelId(), "cf-primary");
  EXPECT_EQ(f.manager->lastGoodIps().at("jump-1"), "192.0.2.10");
}

TEST(EdgeUpkeepReport, OptionalKeysAreLeftOut) {
  Fixture f;
  f.start();
  EdgeTelemetrySnapshot snapshot;
  snapshot.channels = {EdgeChannelStat::of("cf-anycast", EdgeOutcomeCounts{})};
  snapshot.windowSeconds = 60;
  const auto report = EdgeUpkeepPeer::buildReport(*f.upkeep, snapshot);
  std::vector<std::string> keys;
  // The comparison covers the order too: the keys come out as they were inserted, not sorted by
  // name. There is no app version among them, as start() gives no resolver.
  for (auto it = report.begin(); it != report.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"platform", "telemetrySchema", "failovers", "windowSeconds", "channels"}));
}

}  // namespace edge_upkeep_test
