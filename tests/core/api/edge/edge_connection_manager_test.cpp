// The raced connect of the edge layer on the virtual clock, with a dialler
// scripted per address (no sockets): order, staggers, last good addresses,
// the system-resolver fallback, failovers, bans, the 18 s budget.
#include <gtest/gtest.h>

#include <boost/asio/ssl/context.hpp>

#include "app/core/api/edge/edge_connection_manager.h"
#include "testing/edge_manager_peer.h"
#include "app/core/api/edge/edge_ip_config.h"
#include "app/core/api/edge/shared_preferences_edge_ip_store.h"
#include "app/core/runtime/spawn.h"
#include "testing/virtual_clock.h"
#include "testing/edge_test_support.h"

namespace edge_connection_manager_test {

using namespace talpex;
using namespace std::chrono_literals;

namespace {

constexpr const char* kApi = "api.test";

// Counts the last-good writes and keeps them in a real store.
class CountingStore final : public EdgeIpStore {
 public:
  std::shared_ptr<Preferences> prefs = Preferences::inMemory();
  SharedPreferencesEdgeIpStore inner{prefs};
  int lastGoodWrites = 0;
  Task<std::optional<EdgeIpCache>> readCache() override { return inner.readCache(); }
  Task<void> writeCache(EdgeIpCache c) override { return inner.writeCache(std::move(c)); }
  Task<std::optional<EdgeLastGood>> readLastGood() override { return inner.readLastGood(); }
  Task<void> writeLastGood(EdgeLastGood g) override {
    ++lastGoodWrites;
    return inner.writeLastGood(std::move(g));
  }
  Task<std::optional<std::string>> readLastGoodIp() override { return inner.readLastGoodIp(); }
  Task<std::optional<std::int64_t>> readP3MaxSeq() override { return inner.readP3MaxSeq(); }
  Task<void> writeP3MaxSeq(std::int64_t s) override { return inner.writeP3MaxSeq(s); }
};

struct Dial {
  std::string host;
  std::string sni;
  Duration at;
  Duration limit;
};

// What one address does when dialled: answer after `after`, or fail with
// a socket error (or a time-out error when timeout is set).
struct Behaviour {
  Duration after = 0s;
  bool ok = false;
  bool timeout = false;
};

EdgeChannel channel(std::string id, std::vector<std::string> ips, std::int64_t priority, std::string sni = kApi) {
  return edge_test::tlsChannel(std::move(id), std::move(ips), priority, std::move(sni));
}

struct Harness {
  asio::io_context io;
  testkit::VirtualClock clock{io};
  asio::ssl::context tls{asio::ssl::context::tls_client};
  std::shared_ptr<CountingStore> store = std::make_shared<CountingStore>();
  std::map<std::string, Behaviour> behaviours;  // by dialled host; unknown hosts fail at once
  std::vector<Dial> dials;
  int rescues = 0;
  SteadyTime t0 = clock.steadyNow();
  std::shared_ptr<EdgeConnectionManager> manager;

  explicit Harness(std::vector<EdgeChannel> channels) {
    EdgeConnectionManager::Options o;
    o.apiHost = kApi;
    o.channels = std::move(channels);
    o.store = store;
    o.tls = &tls;
    o.clock = &clock;
    o.dialer = [this](std::string host, std::uint16_t, std::string sni, bool,
                      std::shared_ptr<EdgeConnectionManager::CancelToken>, Duration limit) {
      return spawn::invoke([this, host, sni, limit]() -> Task<std::unique_ptr<HttpStream>> {
        dials.push_back({host, sni, clock.steadyNow() - t0, limit});
        const auto b = behaviours.count(host) ? behaviours[host] : Behaviour{};
        co_await clock.sleepFor(b.after);
        if (b.timeout) throw TimeoutError("TLS handshake with " + sni + " timed out", 4000ms);
        if (!b.ok) throw SocketError("Connection refused, address = " + host);
        co_return std::make_unique<HttpStream>(std::make_unique<TcpSocket>(io));
      });
    };
    manager = EdgeConnectionManager::create(io.get_executor(), std::move(o));
    manager->setRescueHook([this] { ++rescues; });
  }

  struct Result {
    bool done = false;
    bool socket = false;
    std::string tag;
    std::string error;
    Duration at{};
  };

  // One connect to the API host (or `host`), run until nothing is left.
  Result connect(std::string host = kApi, std::shared_ptr<EdgeConnectionManager::CancelToken> token = nullptr) {
    auto result = std::make_shared<Result>();
    if (!token) token = std::make_shared<EdgeConnectionManager::CancelToken>();
    dials.clear();
    t0 = clock.steadyNow();
    spawn::start(io.get_executor(), spawn::invoke([this, result, host, token]() -> Task<void> {
      try {
        auto connect = EdgeManagerPeer::connect(*manager, HttpOrigin{"https", host, 443}, token);
        auto s = co_await std::move(connect);
        result->socket = s != nullptr;
        result->tag = s ? s->tag() : "";
      } catch (const Error& e) {
        result->error = e.text();
      }
      result->at = clock.steadyNow() - t0;
      result->done = true;
    }));
    clock.runUntilIdle();
    return *result;
  }

  std::vector<std::string> dialledHosts() const {
    std::vector<std::string> out;
    for (const auto& d : dials) out.push_back(d.host);
    return out;
  }
  EdgeOutcomeCounts counts(const std::string& id) {
    EdgeOutcomeCounts none;
    auto snap = manager->telemetry().snapshotAndReset();
    for (const auto& c : snap.channels) {
      if (c.id == id) return c.byOutcome;
    }
    return none;
  }
};

using Hosts = std::vector<std::string>;

}  // namespace

TEST(EdgeConnect, DialsAtMostFourAddressesPerChannelWithTheLastGoodFirst) {
  Harness h({channel("six", {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6"}, 10)});
  h.manager->lastGoodIps()["six"] = "10.0.0.5";
  for (auto ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.5"}) h.behaviours[ip] = {3s, false};
  auto r = h.connect();
  EXPECT_FALSE(r.socket);
  // No system-resolver channel took part, so the API host's name is dialled last.
  EXPECT_EQ(h.dialledHosts(), (Hosts{"10.0.0.5", "10.0.0.1", "10.0.0.2", "10.0.0.3", kApi}));
  ASSERT_EQ(h.dials.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(h.dials[i].at, 250ms * static_cast<int>(i)) << "addresses start 250 ms apart";
    EXPECT_EQ(h.dials[i].limit, 3s);
  }
  EXPECT_EQ(h.dials[4].at, 3750ms) << "the fallback follows the failed race";
  EXPECT_EQ(r.error, "SocketException: Connection refused, address = api.test") << "the fallback's error";
  EXPECT_EQ(h.rescues, 1) << "a failed connect runs the rescue";

  // A last good address that left the list is not dialled.
  h.manager->lastGoodIps()["six"] = "10.9.9.9";
  h.connect();
  EXPECT_EQ(h.dialledHosts(), (Hosts{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", kApi}));
}

TEST(EdgeConnect, TheSystemResolverFallbackRunsOnlyWhenNoSuchChannelTookPart) {
  const auto boot = EdgeIpConfig({kApi, "front-a.test", "front-b.test", {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"},
                                  "10.0.1.1", "10.0.1.2"})
                        .bootstrapChannels();
  {
    // cf-anycast raced (2 s limit, by the API host's name); no second dial of the name after the race.
    Harness h(boot);
    auto r = h.connect();
    EXPECT_FALSE(r.socket);
    int byName = 0;
    for (const auto& d : h.dials) {
      if (d.host == kApi) {
        ++byName;
        EXPECT_EQ(d.limit, 2s);
      }
    }
    EXPECT_EQ(byName, 1);
  }
  {
    // cf-anycast banned while the others remain: the fallback dials the name with 3 s and its socket is used.
    Harness h(boot);
    h.manager->setActiveChannelId("cf-anycast");
    h.manager->penalizeActiveChannel(false);
    h.behaviours[kApi] = {100ms, true};
    h.clock.runUntilIdle();
    const int writes = h.store->lastGoodWrites;
    auto r = h.connect();
    EXPECT_TRUE(r.socket) << r.error;
    EXPECT_EQ(r.tag, EdgeConnectionManager::systemResolverFallbackTag) << "the fallback is no channel";
    ASSERT_FALSE(h.dials.empty());
    EXPECT_EQ(h.dials.back().host, kApi);
    EXPECT_EQ(h.dials.back().sni, kApi);
    EXPECT_EQ(h.dials.back().limit, 3s);
    EXPECT_FALSE(h.manager->activeChannelId()) << "a fallback win changes no channel state";
    EXPECT_EQ(h.store->lastGoodWrites, writes);
    EXPECT_EQ(h.rescues, 0);
  }
  {
    // Only "reality" channels: nothing is raced, the name is dialled directly.
    auto r1 = channel("r1", {"10.0.2.1"}, 1);
    r1.transport = "reality";
    r1.reality = EdgeRealityConfig{"key", "r.test", std::nullopt};
    Harness h({r1});
    h.behaviours[kApi] = {0s, true};
    auto r = h.connect();
    EXPECT_TRUE(r.socket) << r.error;
    EXPECT_EQ(h.dialledHosts(), Hosts{kApi});
  }
  {
    // No channel and the connect already cancelled: the fixed error.
    Harness h({});
    auto token = std::make_shared<EdgeConnectionManager::CancelToken>();
    token->cancel();
    auto r = h.connect(kApi, token);
    EXPECT_EQ(r.error, "SocketException: Edge connect failed: no channel available");
    EXPECT_TRUE(h.dials.empty());
    EXPECT_EQ(h.rescues, 1);
  }
}

TEST(EdgeConnect, ASecondChannelsWinCountsOneFailoverAndPersistsTheWinner) {
  Harness h({channel("a", {"10.0.0.1"}, 10), channel("b", {"10.0.0.2"}, 20)});
  h.behaviours["10.0.0.1"] = {50ms, true};
  auto first = h.connect();
  ASSERT_TRUE(first.socket) << first.error;
  EXPECT_EQ(first.tag, "a");
  EXPECT_EQ(h.manager->activeChannelId(), "a");
  EXPECT_EQ(h.manager->telemetry().failovers(), 0) << "no channel was active before";
  h.clock.runUntilIdle();
  EXPECT_EQ(h.store->lastGoodWrites, 1);

  // Same channel, same address: nothing new to persist.
  ASSERT_TRUE(h.connect().socket);
  EXPECT_EQ(h.store->lastGoodWrites, 1);

  // "a" breaks; "b" wins while "a" is active: one failover, "b" persisted.
  h.behaviours["10.0.0.1"] = {0s, false};
  h.behaviours["10.0.0.2"] = {50ms, true};
  auto second = h.connect();
  ASSERT_TRUE(second.socket) << second.error;
  EXPECT_EQ(second.tag, "b");
  EXPECT_EQ(h.manager->activeChannelId(), "b");
  EXPECT_EQ(h.manager->telemetry().failovers(), 1);
  EXPECT_EQ(h.store->lastGoodWrites, 2);
  auto stored = h.store->prefs->getString(SharedPreferencesEdgeIpStore::lastGoodKey);
  ASSERT_TRUE(stored);
  auto record = EdgeLastGood::fromJson(Json::parse(*stored));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->channelId, "b");
  EXPECT_EQ(record->ips, (std::map<std::string, std::string>{{"a", "10.0.0.1"}, {"b", "10.0.0.2"}}));
  EXPECT_TRUE(record->verifiedAtMs);
  EXPECT_EQ(h.rescues, 0);
}

TEST(EdgeConnect, AChannelThatLosesTheRaceNeverBecomesActiveOrLastGood) {
  // "slow" starts first and connects at 3 s; "fast" starts at 1 s and
  // connects at 1.2 s. The slow socket arrives after the race is over.
  Harness h({channel("slow", {"10.0.0.1"}, 10), channel("fast", {"10.0.0.2"}, 20)});
  h.behaviours["10.0.0.1"] = {3s, true};
  h.behaviours["10.0.0.2"] = {200ms, true};
  auto r = h.connect();
  ASSERT_TRUE(r.socket) << r.error;
  EXPECT_EQ(r.tag, "fast");
  EXPECT_EQ(r.at, 1200ms);
  EXPECT_EQ(h.manager->activeChannelId(), "fast");
  EXPECT_EQ(h.manager->lastGoodIps(), (std::map<std::string, std::string>{{"fast", "10.0.0.2"}}));
  EXPECT_EQ(h.manager->telemetry().failovers(), 0);
  EXPECT_EQ(h.store->lastGoodWrites, 1);
  // The loser's dial still counts as a successful dial of its channel.
  EXPECT_EQ(h.counts("slow").success, 1);

  // A later penalty of that request's connection bans "fast", the channel
  // that really carried it, and the next connect goes to "slow".
  h.manager->penalizeActiveChannel(false, std::string("fast"));
  EXPECT_EQ(EdgeManagerPeer::bannedChannelIds(*h.manager), std::set<std::string>{"fast"});
  EXPECT_FALSE(h.manager->activeChannelId());
  auto next = h.connect();
  EXPECT_EQ(next.tag, "slow");
}

TEST(EdgeConnect, APenaltyHitsTheChannelThatCarriedTheConnection) {
  Harness h({channel("a", {"10.0.0.1"}, 10), channel("b", {"10.0.0.2"}, 20)});
  h.manager->setActiveChannelId("a");
  h.manager->lastGoodIps() = {{"a", "10.0.0.1"}, {"b", "10.0.0.2"}};

  // A pooled connection of "b" carried the failed request while "a" is active.
  h.manager->penalizeActiveChannel(true, std::string("b"));
  EXPECT_EQ(EdgeManagerPeer::bannedChannelIds(*h.manager), std::set<std::string>{"b"});
  EXPECT_EQ(h.manager->activeChannelId(), "a") << "the active channel did nothing wrong";
  EXPECT_EQ(h.manager->lastGoodIps(), (std::map<std::string, std::string>{{"a", "10.0.0.1"}}));
  EXPECT_EQ(h.rescues, 1);
  EXPECT_EQ(h.counts("b").httpFail, 1);

  // Without a tag the active channel is taken, as before.
  h.manager->penalizeActiveChannel(false);
  EXPECT_EQ(EdgeManagerPeer::bannedChannelIds(*h.manager), (std::set<std::string>{"a", "b"}));
  EXPECT_FALSE(h.manager->activeChannelId());
  h.clock.runUntilIdle();
  EXPECT_EQ(h.store->lastGoodWrites, 2);

  // No active channel and no tag: nothing is banned, the rescue still runs when asked.
  h.manager->penalizeActiveChannel(true);
  EXPECT_EQ(h.rescues, 2);
  EXPECT_EQ(h.manager->telemetry().failovers(), 1) << "one since the snapshot above; none for the empty penalty";

  // Bans end after 10 minutes on the steady clock.
  h.clock.advance(600s);
  EXPECT_TRUE(EdgeManagerPeer::bannedChannelIds(*h.manager).empty());
}

TEST(EdgeConnect, AnAddressDialAfterTheEighteenSecondBudgetFailsAtOnceUncounted) {
  // 20 channels, one hanging address each (a TLS time-out after 30 s):
  // channel i starts at i s; channel 18 at exactly 18 s still dials, 19 does not.
  std::vector<EdgeChannel> channels;
  for (int i = 0; i < 20; ++i) channels.push_back(channel("c" + std::to_string(i), {"10.0.3." + std::to_string(i)}, i));
  Harness h(channels);
  for (int i = 0; i < 20; ++i) h.behaviours["10.0.3." + std::to_string(i)] = {30s, false, true};
  auto r = h.connect();
  EXPECT_FALSE(r.socket);
  ASSERT_EQ(h.dials.size(), 20u);
  EXPECT_EQ(h.dials[18].host, "10.0.3.18");
  EXPECT_EQ(h.dials[18].at, 18s);
  // Channel 19's turn came at 19 s: no dial; then the system-resolver fallback.
  EXPECT_EQ(h.dials[19].host, kApi);
  EXPECT_EQ(h.dials[19].at, 48s) << "after the last hanging dial ended";
  auto snap = h.manager->telemetry().snapshotAndReset();
  ASSERT_EQ(snap.channels.size(), 19u);
  for (const auto& c : snap.channels) {
    EXPECT_NE(c.id, "c19");
    EXPECT_EQ(c.byOutcome.timeout, 1);
  }
}

TEST(EdgeConnect, CancellationStopsNewDialsAndDestroysALateWinner) {
  Harness h({channel("a", {"10.0.0.1", "10.0.0.2"}, 10)});
  h.behaviours["10.0.0.1"] = {1s, true};
  auto token = std::make_shared<EdgeConnectionManager::CancelToken>();
  // Cancel at 100 ms: the second address (due at 250 ms) is never dialled,
  // the first one's socket is destroyed, and no channel state changes.
  auto timer = h.clock.makeTimer(h.io.get_executor());
  timer->start(100ms, [token](boost::system::error_code) { token->cancel(); });
  auto r = h.connect(kApi, token);
  EXPECT_FALSE(r.socket);
  EXPECT_EQ(r.error, "SocketException: cancelled");
  EXPECT_EQ(h.dialledHosts(), Hosts{"10.0.0.1"});
  EXPECT_FALSE(h.manager->activeChannelId());
  EXPECT_EQ(h.store->lastGoodWrites, 0);
  const auto counts = h.counts("a");
  EXPECT_EQ(counts.canceled, 1) << "the dial under way when the token fired";
  EXPECT_EQ(counts.total(), 1) << "the dial never started is not counted";
}

TEST(EdgeConnect, AnotherHostIsDialledOnceDirectly) {
  Harness h({channel("a", {"10.0.0.1"}, 10)});
  h.behaviours["updates.test"] = {0s, true};
  auto r = h.connect("updates.test");
  EXPECT_TRUE(r.socket) << r.error;
  ASSERT_EQ(h.dials.size(), 1u);
  EXPECT_EQ(h.dials[0].sni, "updates.test");
  EXPECT_EQ(h.dials[0].limit, 3s);
  EXPECT_FALSE(h.manager->telemetry().hasData());
  EXPECT_FALSE(h.manager->activeChannelId());
}

}  // namespace edge_connection_manager_test
