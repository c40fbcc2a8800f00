// The edge upkeep against real peers on one free port:
//   127.0.0.1, 127.0.0.2, ::1  the fake backend (leaf for localhost)
//   127.0.0.3  nginx as a middlebox: HTML 200 for /status, 403 "error code:
//              1020" for /config/edge-ips; also the signed-list mirror
//   127.0.0.4  nginx with a leaf for "other.test" only (the wrong name)
//   127.0.0.5  nothing: refuses
//   127.0.0.6  nginx relaying to the fake
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "testing/edge_manager_peer.h"
#include "app/core/api/edge/edge_upkeep.h"
#include "app/core/api/edge/shared_preferences_edge_ip_store.h"
#include "app/core/runtime/spawn.h"
#include "testing/edge_manager_peer.h"
#include "testing/fake_backend.h"
#include "testing/free_port.h"
#include "testing/loop_pump.h"
#include "testing/nginx_fixture.h"
#include "testing/temp_dir.h"
#include "testing/tls_fixture.h"
#include "testing/virtual_clock.h"
#include "testing/edge_test_support.h"
#include "testing/edge_upkeep_peer.h"

namespace edge_upkeep_itest {

using namespace talpex;
using namespace std::chrono_literals;
using testkit::FakeBackend;

namespace {

// One instance serves all tests of the process, so the port, the CA and the signing key stay the
// same while Fixtures come and go. Member order matters: ca writes under dir, and the constructor
// body needs ca and port before it can describe the nginx servers. nginx is declared last and so
// is destroyed before the directory it reads from.
struct Peers {
  testkit::TempDir dir{"talpex-upkeep-peers"};
  testkit::TlsFixture ca{dir.path()};
  unsigned port = testkit::free_port::sharedFreePort();
  edge_test::TestSigner signer;
  std::unique_ptr<testkit::NginxFixture> nginx;

  Peers() {
    const auto box = ca.issue("box", {"localhost"}, {"127.0.0.3"});
    const auto other = ca.issue("other", {"other.test"});
    const auto relay = ca.issue("relay", {"localhost"});
    // Both locations match one exact path. A request for /files/edge.json is caught by neither,
    // which lets the same server act as the mirror.
    const std::string middlebox =
        "    location = /status { default_type text/html; return 200 '<html>portal</html>'; }\n"
        "    location = /config/edge-ips { default_type text/html; return 403 'error code: 1020'; }\n";
    // The relay ends the client's TLS and opens a second connection to the fake. Without
    // proxy_ssl_name, nginx would take the name from proxy_pass, which is an IP address, and would
    // not send localhost as the server name.
    const std::string relaying = "    location / { proxy_pass https://127.0.0.1:" + std::to_string(port) +
                                 "; proxy_ssl_server_name on; proxy_ssl_name localhost; }\n";
    nginx = std::make_unique<testkit::NginxFixture>(std::vector<testkit::NginxFixture::Server>{
        {"127.0.0.3", port, box.certPath, box.keyPath, middlebox},
        {"127.0.0.4", port, other.certPath, other.keyPath, ""},
        {"127.0.0.6", port, relay.certPath, relay.keyPath, relaying},
    });
    nginx->start();
  }
  static Peers& get() {
    // Built on first use and kept until the process ends. A list published by one test is
    // therefore still on the mirror in the next, and a test that depends on the mirror's content
    // has to call publish() or unpublish() itself.
    static Peers peers;
    return peers;
  }
  std::string mirrorUrl() const { return "https://127.0.0.3:" + std::to_string(port) + "/files/edge.json"; }
  // Opening the stream truncates the file, so a new list replaces the old one. The stream is a
  // temporary that closes at the end of the statement: the file is complete when this returns.
  void publish(const std::string& payload) {
    std::ofstream(nginx->files() + "/edge.json") << edge_test::envelope(signer, payload);
  }
  // Removing a file that does not exist is no error here, so this may run before the first
  // publish().
  void unpublish() { std::filesystem::remove(nginx->files() + "/edge.json"); }
};

// Every random choice gives `value` (clamped into range): delays are known.
struct FixedRandom : RandomSource {
  explicit FixedRandom(std::uint64_t v) : value(v) {}
  // With value 1234 a max of 1000 gives 999 and a max of 5000 gives 1234. max must be at least 1,
  // because max - 1 would wrap around for 0.
  std::uint64_t nextInt(std::uint64_t max) override { return std::min(value, max - 1); }
  double nextDouble() override { return 0; }
  std::uint64_t value;
};

EdgeChannel front(std::string id, std::vector<std::string> ips, std::int64_t priority) {
  return edge_test::tlsChannel(std::move(id), std::move(ips), priority);
}

std::vector<std::string> ids(const std::vector<EdgeChannel>& channels) {
  std::vector<std::string> out;
  for (const auto& c : channels) out.push_back(c.id);
  return out;
}

// Everything a test changes lives here, apart from the mirror's file. The manager gets tls and
// clock as plain pointers, so both are declared before manager and upkeep and are destroyed after
// them.
struct Fixture {
  Peers& peers = Peers::get();
  // A new backend for each test on the shared port, so request counts start at zero. The previous
  // Fixture is gone by then, since no test keeps two alive.
  std::unique_ptr<FakeBackend> fake = std::make_unique<FakeBackend>(
      peers.ca, FakeBackend::Options{{"localhost"}, {"127.0.0.1", "127.0.0.2"}, peers.port,
                                     {"127.0.0.1", "127.0.0.2", "::1"}});
  asio::io_context io;
  testkit::VirtualClock clock{io};
  asio::ssl::context tls = peers.ca.clientContext();
  Executor ex = io.get_executor();
  // Stored state does not pass from test to test. This matters for the signed list: after one test
  // has accepted seq 7, another can still accept seq 3.
  std::shared_ptr<Preferences> prefs = Preferences::inMemory();
  std::shared_ptr<SharedPreferencesEdgeIpStore> store = std::make_shared<SharedPreferencesEdgeIpStore>(prefs);
  std::shared_ptr<EdgeConnectionManager> manager;
  std::shared_ptr<EdgeUpkeep> upkeep;

  explicit Fixture(std::vector<EdgeChannel> channels, std::uint64_t random = 0, std::uint16_t apiPort = 0) {
    EdgeConnectionManager::Options o;
    o.apiHost = "localhost";
    o.channels = std::move(channels);
    o.store = store;
    o.tls = &tls;
    o.clock = &clock;
    o.random = std::make_shared<FixedRandom>(random);
    manager = EdgeConnectionManager::create(ex, std::move(o));
    EdgeUpkeep::Options u;
    u.manager = manager;
    // An apiPort of 0 stands for the peers' port. NodeReportGivesTheStatusOrZero passes another
    // one to make the connect fail.
    u.apiPort = apiPort ? apiPort : static_cast<std::uint16_t>(peers.port);
    // The key id has to equal the one that publish() puts into the envelope, or the mirror's list
    // is dropped before its signature counts.
    u.oobKeyTable = {{"p3-2026-11", base64::encodeUrlNoPadding(peers.signer.publicKey())}};
    u.builtInP3Sources = {peers.mirrorUrl()};
    u.appVersionResolver = [] { return std::optional<std::string>("1.4.2"); };
    upkeep = EdgeUpkeep::create(std::move(u));
    // Gives the work started by the two create calls a first turn, so a test body begins after the
    // seeding from the still empty store.
    clock.poll();
  }

  // Fires due virtual timers and runs real I/O until `done` holds.
  bool drive(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    // The limit is real time, while the virtual clock stands still during the wait. Waiting here
    // thus never makes an hourly report or a spacing rule come due; a test has to advance the
    // clock for that.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      // Advancing by zero fires what is already due and runs ready handlers without moving virtual
      // time. The short sleep after it leaves the sockets time to make progress.
      clock.advance(0ms);
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  // The outer optional tells whether the task ended within drive's limit, and the inner value is
  // the task's own result. Callers check the outer one first: a refresh that returns false is not
  // the same as one that never finished.
  template <typename T>
  std::optional<T> run(Task<T> task) {
    // Shared with the spawned coroutine, which may still be pending when drive gives up and this
    // function returns.
    auto out = std::make_shared<std::optional<T>>();
    spawn::start(ex, spawn::invoke([out, t = std::make_shared<Task<T>>(std::move(task))]() -> Task<void> {
      out->emplace(co_await std::move(*t));
    }));
    if (!drive([&] { return out->has_value(); })) return std::nullopt;
    return *out;
  }
  bool banned(const std::string& id) { return EdgeManagerPeer::bannedChannelIds(*manager).count(id) == 1; }
};

// The sni is localhost for every address, since the leaves of the fake and of the relay both carry
// that name.
Json channelJson(const std::string& id, const std::string& ip, int priority) {
  return Json{{"id", id}, {"type", "jump"}, {"sni", "localhost"}, {"ips", Json::array({ip})},
              {"transport", "tls"}, {"priority", priority}};
}

}  // namespace

TEST(EdgeUpkeepRemote, RejectedListFetchBansTheCarrierAndTheSecondTryWins) {
  // Channel a has the lower priority number and carries the first try, which the middlebox answers
  // with 403. That bans a, and the second try goes through b to the fake.
  Fixture f({front("a", {"127.0.0.3"}, 1), front("b", {"127.0.0.2"}, 2)});
  f.fake->setEdgeList(Json{{"channels", Json::array({channelJson("b", "127.0.0.2", 5)})},
                           {"ttlSeconds", 0},
                           {"p3Sources", Json::array({"https://mirror.test/edge.json", "ftp://no"})}});
  const auto applied = f.run(f.upkeep->refreshFromRemote());
  ASSERT_TRUE(applied);
  EXPECT_TRUE(*applied);
  EXPECT_TRUE(f.banned("a")) << "a carried the rejected answer";
  EXPECT_FALSE(f.banned("b"));
  // One request and not two: nginx answered the first try itself, so the fake saw just the second.
  EXPECT_EQ(f.fake->count("GET", "/config/edge-ips"), 1);
  // The list is requested without credentials, whatever front carries the request.
  EXPECT_EQ(f.fake->requests().at(0).header("Authorization"), std::nullopt);
  // The remote list replaces the configured one, so a is gone. cf-anycast stands first although
  // neither the Fixture nor the backend named it.
  EXPECT_EQ(ids(f.manager->channels()), (std::vector<std::string>{"cf-anycast", "b"}));
  // The ftp entry is dropped and the https one is kept; a bad source does not spoil the list
  // around it.
  EXPECT_EQ(f.upkeep->p3Sources(), (std::vector<std::string>{"https://mirror.test/edge.json"}));
  const auto stored = f.run(f.store->readCache());
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->ttlSeconds, 21600) << "a ttl of 0 is stored as the default";
}

TEST(EdgeUpkeepRemote, AFreshCacheNeedsNoNetworkAndAFailedFetchFallsBackToTheStaleOne) {
  Fixture f({front("b", {"127.0.0.2"}, 1)});
  EdgeIpCache cache;
  cache.channels = {front("cached", {"127.0.0.2"}, 3)};
  cache.ttlSeconds = 600;
  // Stamped with the virtual wall clock, the one the manager was given, so the age starts at 0 and
  // the entry stays fresh for its 600 seconds.
  cache.fetchedAtMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(f.clock.wallNow().time_since_epoch()).count();
  // run() needs a value to store, so the write is wrapped in a task that returns true. Capturing
  // by reference is fine because run() waits for the end while the locals are alive.
  ASSERT_TRUE(f.run(spawn::invoke([&]() -> Task<bool> {
    co_await f.store->writeCache(cache);
    co_return true;
  })));
  // The result tells whether a list came from the backend, not whether channels changed: the
  // cached channel is applied and the answer is still false.
  auto fresh = f.run(f.upkeep->refreshFromRemote());
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(*fresh);
  EXPECT_EQ(f.fake->requests().size(), 0u);
  EXPECT_EQ(ids(f.manager->channels()), (std::vector<std::string>{"cf-anycast", "cached"}));

  // Stale now, and the backend's list holds neither ips nor channels.
  f.clock.stepWall(601s);
  f.fake->setEdgeList(Json{{"ips", Json::array({"not-an-ip"})}});
  // At an age of 601 s against a ttl of 600 the request goes out. Its answer holds nothing usable,
  // so the stale list stays in force, and b is not blamed for a reply that was no rejection.
  auto stale = f.run(f.upkeep->refreshFromRemote());
  ASSERT_TRUE(stale);
  EXPECT_FALSE(*stale);
  EXPECT_EQ(f.fake->count("GET", "/config/edge-ips"), 1) << "no rejection: one try";
  EXPECT_EQ(ids(f.manager->channels()), (std::vector<std::string>{"cf-anycast", "cached"}));
}

TEST(EdgeUpkeepRescue, ARescueThatAppliedNothingMergesTheSignedListFromTheMirror) {
  // Entry b is already known and gets a new address; p3-new is unknown. Together they show both
  // halves of the merge: replace in place and append at the end. The list must be on the mirror
  // before the rescue starts.
  Peers::get().publish(R"({"v":1,"seq":7,"channels":[)" + channelJson("b", "127.0.0.6", 9).dump() + "," +
                       channelJson("p3-new", "127.0.0.2", 20).dump() + "]}");
  Fixture f({front("b", {"127.0.0.2"}, 1), front("c", {"127.0.0.2"}, 2)});
  f.manager->penalizeActiveChannel(true);  // no active channel: only the rescue
  // The fake has no edge list here and answers 404, so the forced refresh applies nothing and the
  // rescue goes on to the mirror. The fourth channel, p3-new, marks the end of the merge.
  ASSERT_TRUE(f.drive([&] { return f.manager->channels().size() == 4; })) << f.manager->channels().size();
  const auto& channels = f.manager->channels();
  EXPECT_EQ(ids(channels), (std::vector<std::string>{"cf-anycast", "b", "c", "p3-new"}));
  EXPECT_EQ(channels[1].ips, std::vector<std::string>{"127.0.0.6"}) << "replaced in its place";
  EXPECT_EQ(f.fake->count("GET", "/config/edge-ips"), 1) << "the forced refresh came first (404)";

  // A second failure within 5 minutes starts no rescue.
  f.manager->penalizeActiveChannel(true);
  // The condition never holds, so this is a plain wait of 200 ms in which a wrongly started rescue
  // could reach the fake. The virtual clock has not moved since the first failure.
  f.drive([] { return false; }, 200ms);
  EXPECT_EQ(f.fake->count("GET", "/config/edge-ips"), 1);
}

TEST(EdgeUpkeepRescue, ARescueWhoseForcedRefreshAppliedChannelsStartsNoSignedListAttempt) {
  Peers::get().unpublish();  // an attempt now would merge nothing, but would use up its 30 minutes
  Fixture f({front("b", {"127.0.0.2"}, 1)});
  f.fake->setEdgeList(Json{{"channels", Json::array({channelJson("r", "127.0.0.2", 5)})}});
  f.manager->penalizeActiveChannel(true);  // no active channel: only the rescue
  ASSERT_TRUE(f.drive([&] { return ids(f.manager->channels()) == std::vector<std::string>{"cf-anycast", "r"}; }));

  // The next rescue can start only once the first has ended.
  f.fake->setEdgeList(
      Json{{"channels", Json::array({channelJson("r", "127.0.0.2", 5), channelJson("s", "127.0.0.2", 6)})}});
  // Moves virtual time by exactly the spacing, the earliest moment at which another rescue is due.
  // The added channel s then shows that the second refresh really ran.
  f.clock.advance(EdgeUpkeep::rescueSpacing);
  EdgeUpkeepPeer::maybeRescue(*f.upkeep);
  ASSERT_TRUE(f.drive([&] { return ids(f.manager->channels()).size() == 3; }));
  EXPECT_EQ(f.fake->count("GET", "/config/edge-ips"), 2);

  // Neither rescue took the signed list's turn: an attempt now is the first.
  Peers::get().publish(R"({"v":1,"seq":3,"channels":[)" + channelJson("p3-new", "127.0.0.2", 20).dump() + "]}");
  // Had one of the rescues tried the signed list, this call would fall within the 30 minutes and
  // p3-new would be missing below.
  ASSERT_TRUE(f.run(spawn::invoke([&]() -> Task<bool> {
    auto attempt = EdgeUpkeepPeer::maybeOob(*f.upkeep);
    co_await std::move(attempt);
    co_return true;
  })));
  EXPECT_EQ(ids(f.manager->channels()), (std::vector<std::string>{"cf-anycast", "r", "s", "p3-new"}));
}

TEST(EdgeUpkeepPrewarm, PicksTheHealthyAddressAndTwoCallsShareTheProbes) {
  Fixture f({front("x", {"127.0.0.5", "127.0.0.3", "127.0.0.2"}, 1), front("w", {"127.0.0.4"}, 2),
             front("relay", {"127.0.0.6"}, 3)});
  // Set beforehand to show that a failed probe leaves an existing entry alone. Without it, the
  // check for w could not tell keeping from never writing.
  f.manager->lastGoodIps()["w"] = "127.0.0.4";
  auto first = f.upkeep->prewarm();
  // Called before the loop runs again, so the first call's probes are still under way and the
  // second call joins them.
  auto second = f.upkeep->prewarm();
  ASSERT_TRUE(f.drive([&] { return first.done() && second.done(); }));
  EXPECT_EQ(f.manager->lastGoodIps().at("x"), "127.0.0.2") << "refused and HTML-200 lose";
  EXPECT_EQ(f.manager->lastGoodIps().at("w"), "127.0.0.4") << "a wrong-name front is unhealthy: entry kept";
  EXPECT_EQ(f.manager->lastGoodIps().at("relay"), "127.0.0.6");
  // The middlebox answers /status itself and never bothers the fake. Separate probes for the two
  // calls would give 4.
  EXPECT_EQ(f.fake->count("GET", "/status"), 2) << "one probe through x's good address, one relayed";
  // Prewarming records addresses but does not choose a channel.
  EXPECT_EQ(f.manager->activeChannelId(), std::nullopt);
}

TEST(EdgeUpkeepReports, TheTimerFiresAfterAnHourPlusJitterAndChains) {
  // The fixed random value makes the jitter 1234 ms, so a report is due 3,601,234 ms after it was
  // scheduled.
  Fixture f({front("b", {"127.0.0.2"}, 1)}, 1234);
  f.fake->setEdgeList(Json{{"channels", Json::array({channelJson("b", "127.0.0.2", 1)})}});
  auto init = f.run(spawn::invoke([&]() -> Task<bool> {
    co_await f.upkeep->initialize();
    co_return true;
  }));
  ASSERT_TRUE(init);
  EXPECT_TRUE(f.upkeep->reportTimerStarted());
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    // Stops one millisecond short of the due time. The real 100 ms that follow give a report sent
    // too early the chance to show up in the count, which must still be that of the round before.
    f.clock.advance(1h + 1233ms);
    f.drive([] { return false; }, 100ms);
    EXPECT_EQ(f.fake->count("POST", "/config/telemetry"), round - 1);
    f.clock.advance(1ms);
    // Until the answer is read and the next report scheduled.
    ASSERT_TRUE(f.drive([&] { return f.upkeep->reportRounds() == static_cast<std::size_t>(round); }));
    // The wait above matters for round 2: the next timer has to be set before the clock moves
    // again, or its hour would start late and the count would lag.
    EXPECT_EQ(f.fake->count("POST", "/config/telemetry"), round);
    const auto report = f.fake->requests().back().json();
    EXPECT_EQ(report["platform"], "linux");
    EXPECT_EQ(report["channels"][0]["id"], "b");
  }
}

TEST(EdgeUpkeepReports, NodeReportGivesTheStatusOrZero) {
  // Without a reply the fake gives its default answer. With refused set, the upkeep is pointed at
  // another port and the fake is not reached.
  struct Case {
    const char* name;
    std::optional<FakeBackend::Reply> reply;
    int status;
    bool refused = false;
  };
  const std::vector<Case> cases = {
      {"ok", std::nullopt, 200},
      {"server error", FakeBackend::error(500, "INTERNAL", "boom"), 500},
      {"not found", FakeBackend::error(404, "NOPE", "gone"), 404},
      // The whole body has 8 s: a peer that drips it for longer fails the post.
      {"dripped", FakeBackend::envelope(200, "ok", Json{{"pad", std::string(60, 'x')}}).dripBody(20ms), 0},
      {"connect fails", std::nullopt, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the refused case uses this port; the others pass 0 and get the peers' port.
    const auto refusedPort = static_cast<std::uint16_t>(testkit::free_port::sharedFreePort());
    Fixture f({front("b", {"127.0.0.2"}, 1)}, 0, c.refused ? refusedPort : 0);
    f.manager->setRescueHook({});  // a failed connect's rescue is not what this test is about
    if (c.reply) f.fake->queue("POST", "/config/node-telemetry", *c.reply);
    auto status = std::make_shared<std::optional<int>>();
    const Json payload = Json{{"nodes", Json::array()}};
    spawn::start(f.ex, spawn::invoke([&f, status, payload]() -> Task<void> {
      auto post = f.upkeep->postNodeTelemetry(payload);
      status->emplace(co_await std::move(post));
    }));
    // Virtual time in steps of 2 s: never 8 s between two reads, but more
    // than 8 s for the whole body. The others end on their own.
    const bool dripped = c.reply && c.reply->fault == FakeBackend::Fault::dripBody;
    // Six steps of 2 s make 12 s of virtual time, enough to pass the 8 s limit, while the 150 ms
    // of real time in each step let more of the body arrive. The loop ends early once the post has
    // failed and is skipped for the other cases.
    for (int i = 0; dripped && i < 6 && !status->has_value(); ++i) {
      f.drive([&] { return status->has_value(); }, 150ms);
      f.clock.advance(2s);
    }
    ASSERT_TRUE(f.drive([&] { return status->has_value(); }));
    // A timeout and a failed connect both give 0, whereas an error status from the server is
    // handed through as it is.
    EXPECT_EQ(**status, c.status);
  }
}

TEST(EdgeUpkeepRemote, ARejectedFetchIsTriedOncePerChannelBetweenTwoAndFour) {
  // The number of tries is the channel count held between 2 and 4: 1 becomes 2, 2 stays 2 and 7
  // becomes 4.
  for (const auto& [count, tries] : std::vector<std::pair<int, int>>{{1, 2}, {2, 2}, {7, 4}}) {
    SCOPED_TRACE(count);
    std::vector<EdgeChannel> channels;
    for (int i = 0; i < count; ++i) channels.push_back(front("m" + std::to_string(i), {"127.0.0.3"}, i));
    Fixture f(channels);
    const auto applied = f.run(f.upkeep->refreshFromRemote(true));
    ASSERT_TRUE(applied);
    EXPECT_FALSE(*applied);
    // Every try was rejected by the middlebox, and each banned its carrier.
    EXPECT_EQ(static_cast<int>(EdgeManagerPeer::bannedChannelIds(*f.manager).size()), std::min(tries, count));
    EXPECT_EQ(f.manager->telemetry().failovers(), tries);
  }
}

}  // namespace edge_upkeep_itest
