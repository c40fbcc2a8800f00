// Channel order and the staggered race, on the virtual clock.
#include <gtest/gtest.h>

#include "app/core/api/edge/edge_failover.h"
#include "app/core/api/edge/edge_ip_config.h"
#include "testing/virtual_clock.h"

namespace edge_failover_test {

using namespace talpex;
using namespace std::chrono_literals;

namespace {

// Checks the order in which edge channels are tried and the race that dials them. The first test
// feeds channel lists, bans and an active id to orderChannels and compares the resulting ids. The
// race tests describe each racer as a delay plus a value or a failure, and RaceRun plays them on a
// virtual clock, so start and settle times are compared exactly. A run collects the start times,
// the winner or error, and the values that arrive too late.
EdgeIpConfig config() {
  return EdgeIpConfig({"api.test", "front-a.test", "front-b.test",
                       {"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4"}, "192.0.2.10", "192.0.2.11"});
}

std::vector<std::string> ids(const std::vector<EdgeChannel>& channels) {
  std::vector<std::string> out;
  for (const auto& c : channels) out.push_back(c.id);
  return out;
}

EdgeChannel reality(std::string id, std::int64_t priority) {
  EdgeChannel c;
  c.id = std::move(id);
  c.type = "jump";
  c.sni = "r.test";
  c.ips = {"192.0.2.20"};
  c.transport = "reality";
  c.priority = priority;
  c.reality = EdgeRealityConfig{"key", "r.test", std::nullopt};
  return c;
}

}  // namespace

TEST(EdgeFailover, OrdersChannelsByPriorityWithBansAndTheActiveChannel) {
  const auto boot = config().bootstrapChannels();
  auto withReality = boot;
  // Priority 1 at the head of the list shows that the transport alone excludes this channel, even
  // when it is also the active one.
  withReality.insert(withReality.begin(), reality("reality-1", 1));
  using Ids = std::vector<std::string>;
  struct Case {
    const char* what;
    std::vector<EdgeChannel> channels;
    std::set<std::string> banned;
    std::optional<std::string> active;
    Ids expected;
  };
  const Case cases[] = {
      {"built-in, nothing banned", boot, {}, {}, {"cf-anycast", "cf-primary", "jump-tls-1", "jump-tls-2"}},
      {"active moved to the front", boot, {}, "cf-primary", {"cf-primary", "cf-anycast", "jump-tls-1", "jump-tls-2"}},
      {"active already first", boot, {}, "cf-anycast", {"cf-anycast", "cf-primary", "jump-tls-1", "jump-tls-2"}},
      {"unknown active", boot, {}, "gone", {"cf-anycast", "cf-primary", "jump-tls-1", "jump-tls-2"}},
      {"banned dropped", boot, {"cf-anycast", "jump-tls-1"}, {}, {"cf-primary", "jump-tls-2"}},
      {"banned active not moved", boot, {"jump-tls-2"}, "jump-tls-2", {"cf-anycast", "cf-primary", "jump-tls-1"}},
      {"all banned: all raced by priority",
       boot,
       {"cf-anycast", "cf-primary", "jump-tls-1", "jump-tls-2"},
       "jump-tls-1",
       {"cf-anycast", "cf-primary", "jump-tls-1", "jump-tls-2"}},
      {"reality never dialled", withReality, {}, "reality-1", {"cf-anycast", "cf-primary", "jump-tls-1", "jump-tls-2"}},
      {"only reality", {reality("r1", 1), reality("r2", 2)}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(edge_failover::orderChannels(c.channels, c.banned, c.active)), c.expected) << c.what;
  }
  // Unsorted input with equal priorities keeps their order.
  auto mixed = boot;
  // Reversal puts jump-tls-2 ahead of cf-primary, so the tie set up next must come out in list
  // order.
  std::reverse(mixed.begin(), mixed.end());
  mixed[0].priority = 10;  // jump-tls-2 now ties with cf-primary and comes first in the list
  EXPECT_EQ(ids(edge_failover::orderChannels(mixed, {}, {})),
            (Ids{"cf-anycast", "jump-tls-2", "cf-primary", "jump-tls-1"}));
  // So do forty, where an unstable sort would mix them up.
  std::vector<EdgeChannel> many;
  Ids byPriority[3];
  for (int i = 0; i < 40; ++i) {
    auto c = boot[1];
    c.id = "c" + std::to_string(i);
    // 7 leaves remainder 1 when divided by 3, so priorities cycle 0, 1, 2: c0, c3 up to c39 get 0
    // (14 channels), and the other two groups get 13 each.
    c.priority = (i * 7) % 3;
    many.push_back(c);
    byPriority[c.priority].push_back(c.id);
  }
  Ids want;
  for (const auto& group : byPriority) want.insert(want.end(), group.begin(), group.end());
  EXPECT_EQ(ids(edge_failover::orderChannels(many, {}, {})), want);
}

namespace {

// A racer that waits `after` on the virtual clock, then yields its value or fails.
struct Script {
  Duration after;
  std::optional<int> value;  // none: fails with "racer <index>"
};

// Use one instance per race: starts and losers are never cleared. The coroutines write through
// this, so the object must outlive the run.
struct RaceRun {
  asio::io_context io;
  testkit::VirtualClock clock{io};
  std::vector<std::pair<int, Duration>> starts;  // racer index, start time
  std::vector<int> losers;
  std::optional<int> value;
  std::string error;
  bool done = false;
  Duration settledAt{};

  void run(const std::vector<Script>& scripts, Duration stagger = 1s) {
    const auto t0 = clock.steadyNow();
    std::vector<edge_failover::RaceTask<int>> tasks;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
      tasks.push_back([this, i, s = scripts[i], t0]() {
        // Captures of a coroutine lambda live in the closure, not in the coroutine frame, so the
        // closure must still exist when the racer resumes after its sleep.
        return spawn::invoke([this, i, s, t0]() -> Task<int> {
          starts.emplace_back(static_cast<int>(i), clock.steadyNow() - t0);
          co_await clock.sleepFor(s.after);
          if (!s.value) throw SocketError("racer " + std::to_string(i));
          co_return *s.value;
        });
      });
    }
    spawn::start(io.get_executor(), spawn::invoke([this, t0, stagger, tasks = std::move(tasks)]() mutable -> Task<void> {
      auto race = edge_failover::happyEyeballsRace<int>(
          clock, std::move(tasks), [this](int v) { losers.push_back(v); }, stagger);
      try {
        value = co_await std::move(race);
      } catch (const Error& e) {
        error = e.text();
      }
      settledAt = clock.steadyNow() - t0;
      done = true;
    }));
    // The race may settle well before this returns; running on until idle lets slow racers finish
    // and reach losers.
    clock.runUntilIdle();
  }
};

}  // namespace

TEST(EdgeFailover, RaceStaggersStartsAndTheFirstValueWinsWhileLosersRunOn) {
  RaceRun r;
  // Racer 1 starts at 1 s and yields at 1.5 s, before racer 2's turn at 2 s. Racer 0 yields its 1
  // only at 5 s.
  r.run({{5s, 1}, {500ms, 2}, {100ms, 3}});
  ASSERT_TRUE(r.done);
  EXPECT_EQ(r.value, 2);
  EXPECT_EQ(r.settledAt, 1500ms);
  // Racer 2 was never started: the race had settled before its turn.
  EXPECT_EQ(r.starts, (std::vector<std::pair<int, Duration>>{{0, 0s}, {1, 1s}}));
  EXPECT_EQ(r.losers, std::vector<int>{1}) << "the slow racer's value reaches the loser action";
}

TEST(EdgeFailover, RaceStartsTheNextAtOnceOnAFailureAndRestartsTheStagger) {
  RaceRun r;
  // Racer 0 fails at 300 ms, so racer 1 starts then and the next turn moves to 1300 ms instead of
  // 1 s. Racer 2 yields at 1500 ms, before racer 3's turn at 2300 ms; racer 1 ends at 10.3 s as a
  // loser.
  r.run({{300ms, std::nullopt}, {10s, 7}, {200ms, 8}, {0s, 9}});
  ASSERT_TRUE(r.done);
  EXPECT_EQ(r.starts, (std::vector<std::pair<int, Duration>>{{0, 0s}, {1, 300ms}, {2, 1300ms}}));
  EXPECT_EQ(r.value, 8);
  EXPECT_EQ(r.settledAt, 1500ms);
  EXPECT_EQ(r.losers, std::vector<int>{7});
}

TEST(EdgeFailover, RaceWithoutAValueFailsWithTheLastErrorToArrive) {
  // Failures arrive in reverse order of start: racer 2 at 1 s, racer 1 at 1.25 s, racer 0 at 4 s.
  RaceRun all;
  // Racer 0 fails last (at 4 s), though it started first.
  all.run({{4s, std::nullopt}, {1s, std::nullopt}, {500ms, std::nullopt}}, 250ms);
  ASSERT_TRUE(all.done);
  EXPECT_EQ(all.error, "SocketException: racer 0");
  EXPECT_EQ(all.settledAt, 4s);

  RaceRun none;
  none.run({});
  ASSERT_TRUE(none.done);
  EXPECT_EQ(none.error, "Bad state: happyEyeballsRace: no tasks");
}

}  // namespace edge_failover_test
