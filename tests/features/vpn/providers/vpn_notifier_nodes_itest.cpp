// The node-list half of the notifier: cache and retries, refresh spacing,
// reloads after a changed list, latency order, sign-out during a fetch.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/features/vpn/providers/node_choice.h"
#include "testing/vpn_notifier_peer.h"
#include "tests/features/vpn/providers/notifier_fixture.h"

namespace talpex::notifiertest {
namespace vpn_notifier_nodes_itest {
namespace {

// Drives the notifier through a fixture whose clock, backend answers and ping replies the tests
// set, then checks its state, the recorded fetch times, the debug lines and the stored settings.
// The answers (fetched, fetchFailure, pings) must be in place before the call that uses them. Work
// that waits on the clock is started with begin and moved on by settle and clock.advance, while
// work that needs no clock step is simply awaited. Private entry points are reached through
// VpnNotifierPeer, with the current generation passed in where a refresh needs it.
VpnNode at(const std::string& id, const std::string& address, const std::string& name) {
  VpnNode n = coretest::realityNode(id);
  n.address = address;
  n.name = name;
  return n;
}

// Keeps the list order, so comparing its result checks the sorting as well as the membership.
std::vector<std::string> idsOf(const std::vector<VpnNode>& nodes) {
  std::vector<std::string> ids;
  for (const auto& n : nodes) ids.push_back(n.id);
  return ids;
}

class VpnNotifierNodesTest : public NotifierFixture {
 protected:
  VpnNode nodeA = at("n1", "203.0.113.1", "Alpha");
  VpnNode nodeB = at("n2", "203.0.113.2", "Beta");

  // Offsets are taken from a given origin because the fake clock keeps running between passes of
  // one test; a second pass then yields the same numbers as the first.
  std::vector<std::int64_t> fetchOffsetsMs(SteadyTime origin) const {
    std::vector<std::int64_t> out;
    for (const auto t : fetchTimes) out.push_back(toMillis(t - origin));
    return out;
  }
};

TEST_F(VpnNotifierNodesTest, ABackendThatIsDownIsAskedThreeTimesAtZeroOneAndFourSeconds) {
  // The pass without a cache has to come first: both share one notifier, and the cached pass
  // leaves nodes in the state that would break the check for an empty list.
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "with a cache" : "without a cache");
    // Without clearing both records, the second pass would count the first pass's fetches and
    // could match its debug lines.
    fetchTimes.clear();
    debug.clear();
    if (cached) {
      await(harness.settings.setCachedNodes(node_choice::encodeCached({nodeA, nodeB})));
      // n2 is not the first cached entry, so finding it current shows that the stored choice was
      // used and not the list order.
      await(harness.settings.setLastNodeId("n2"));
    }
    fetchFailure = "backend down";
    const auto origin = clock.steadyNow();
    // Started without awaiting, because the retries wait on the clock: 1 s after the first failure
    // and 3 s after the second, hence 0, 1000 and 4000 ms.
    begin(notifier->loadNodes());
    settle();
    // The clock has not moved yet, so the cached list must already show while the retries are
    // still pending.
    if (cached) {
      EXPECT_EQ(idsOf(state().nodes()), (std::vector<std::string>{"n1", "n2"}));
      EXPECT_EQ(state().currentNode()->id, "n2");
    }
    // Goes far beyond the third attempt at 4 s, so that a fourth one inside the minute would show
    // up in the offsets.
    clock.advance(std::chrono::seconds(60));
    settle();
    EXPECT_EQ(fetchOffsetsMs(origin), (std::vector<std::int64_t>{0, 1000, 4000}));
    EXPECT_TRUE(debugHas("loadNodes attempt 3/3 failed: Exception: backend down"));
    if (cached) {
      EXPECT_EQ(state().error(), std::nullopt);
      EXPECT_TRUE(debugHas("Node refresh failed (all retries), using cached nodes"));
    } else {
      EXPECT_EQ(state().error(), "Failed to load servers: Exception: backend down");
      EXPECT_TRUE(state().nodes().empty());
    }
  }
}

TEST_F(VpnNotifierNodesTest, ARetryThatSucceedsAppliesTheListAndSaysSo) {
  fetchFailure = "once";
  begin(notifier->loadNodes());
  settle();
  // The failure is lifted between attempts. The next second on the clock brings the second
  // attempt, which the log counts as retry #1.
  fetchFailure.reset();
  fetched = {nodeA, nodeB};
  clock.advance(std::chrono::seconds(1));
  settle();
  EXPECT_EQ(idsOf(state().nodes()), (std::vector<std::string>{"n1", "n2"}));
  EXPECT_TRUE(debugHas("loadNodes succeeded on retry #1"));
  EXPECT_EQ(node_choice::decodeCached(*harness.settings.cachedNodes()), state().nodes());
}

TEST_F(VpnNotifierNodesTest, ADamagedCacheIsIgnoredAndTheBackendAnswers) {
  // Valid JSON with a number as the id, so it is the type of the field that fails and not the
  // parsing.
  await(harness.settings.setCachedNodes("[{\"id\":1}]"));
  fetched = {nodeA};
  await(notifier->loadNodes());
  EXPECT_EQ(idsOf(state().nodes()), std::vector<std::string>{"n1"});
  ASSERT_FALSE(debug.empty());
  // rfind with position 0 can match only at the start of the line, which makes this a prefix test;
  // front also demands that the cache failure is logged before anything else.
  EXPECT_EQ(debug.front().rfind("Failed to restore cached nodes: TypeError: ", 0), 0u) << debug.front();
}

TEST_F(VpnNotifierNodesTest, ARefusedCacheWriteKeepsTheFetchedList) {
  // A key file that others may read is refused by the data protection.
  const auto key = harness.tmp / "talpex" / "keys" / "user.key";
  std::filesystem::create_directories(key.parent_path());
  // The file and its mode must be in place before haveNodes, since the load is what tries to write
  // the cache.
  testkit::writeFile(key, std::string(32, 'k'));
  ::chmod(key.c_str(), 0640);
  haveNodes({nodeA, nodeB});
  EXPECT_EQ(idsOf(state().nodes()), (std::vector<std::string>{"n1", "n2"}));
  EXPECT_EQ(state().error(), std::nullopt);
  // A refused cache write must not pass for a failed fetch, which would be tried again.
  EXPECT_EQ(fetchTimes.size(), 1u);
  const bool logged = std::any_of(debug.begin(), debug.end(), [](const std::string& line) {
    return line.rfind("Failed to cache nodes: Exception: data protection: refusing key file", 0) == 0;
  });
  EXPECT_TRUE(logged);
}

TEST_F(VpnNotifierNodesTest, LatenciesOrderThePrimaryNodesAndBackupsAreNeverPinged) {
  VpnNode slow = at("slow", "203.0.113.3", "Slow");
  VpnNode spare = testnodes::backup(at("spare", "203.0.113.4", "Spare"));
  // A ping of -1 means no answer and sorts after the real latencies: 12, 300, then -1. The spare
  // stays last in spite of its 5, as a backup gets no latency entry.
  pings = {{"203.0.113.1", 300}, {"203.0.113.2", 12}, {"203.0.113.3", -1}, {"203.0.113.4", 5}};
  haveNodes({nodeA, spare, nodeB, slow});
  EXPECT_EQ(idsOf(state().nodes()), (std::vector<std::string>{"n2", "n1", "slow", "spare"}));
  EXPECT_EQ(state().nodeLatencies(), (std::map<std::string, std::int64_t>{{"n1", 300}, {"n2", 12}, {"slow", -1}}));
  // The current node was chosen from the backend's order and stays.
  EXPECT_EQ(state().currentNode()->id, "n1");
  EXPECT_TRUE(debugHas("checkAllLatencies: probing 3 primary nodes, skipped 1 backup nodes"));
  EXPECT_TRUE(debugHas("checkAllLatencies: done in 0ms — 2/3 reachable"));
  EXPECT_EQ(node_choice::decodeCached(*harness.settings.cachedNodes()), state().nodes());
  // A later refresh keeps that order without pinging again.
  pings.clear();
  await(VpnNotifierPeer::refreshNodesFromApi(*notifier, std::nullopt, VpnNotifierPeer::generation(*notifier), false));
  EXPECT_EQ(idsOf(state().nodes()), (std::vector<std::string>{"n2", "n1", "slow", "spare"}));
}

TEST_F(VpnNotifierNodesTest, AnIpv6AddressAnswersWhenTheIpv4PingFails) {
  struct Case {
    std::int64_t v4;
    std::int64_t v6;
    std::int64_t expected;
  };
  // The IPv6 result of 30 is used only when IPv4 gives -1; with 20 and 30 the answer is 20, and it
  // is -1 when both fail.
  for (const auto& c : {Case{-1, 30, 30}, Case{20, 30, 20}, Case{-1, -1, -1}}) {
    SCOPED_TRACE(c.v4);
    VpnNode dual = nodeA;
    dual.addressV6 = "2001:db8::1";
    pings = {{"203.0.113.1", c.v4}, {"2001:db8::1", c.v6}};
    EXPECT_EQ(await(VpnNotifierPeer::pingNode(*notifier, dual)), c.expected);
  }
}

TEST_F(VpnNotifierNodesTest, ARefreshIsDueAfter300Seconds) {
  haveNodes({nodeA});
  // 299 s is one second short, and the next step lands exactly on 300 s, so the limit itself
  // already counts as due.
  clock.advance(std::chrono::seconds(299));
  await(notifier->refreshNodesIfDue());
  EXPECT_EQ(fetchTimes.size(), 1u);
  clock.advance(std::chrono::seconds(1));
  await(notifier->refreshNodesIfDue());
  EXPECT_EQ(fetchTimes.size(), 2u);
  // A failed refresh does not move the time of the last success.
  fetchFailure = "down";
  clock.advance(std::chrono::seconds(300));
  begin(notifier->refreshNodesIfDue());
  // Ten seconds cover the attempts at 0, 1 and 4 s, which take the count from 2 to 5.
  clock.advance(std::chrono::seconds(10));
  settle();
  EXPECT_EQ(fetchTimes.size(), 5u);
  fetchFailure.reset();
  // No further wait is needed: the last success is 310 s old by now, so the refresh is still due.
  await(notifier->refreshNodesIfDue());
  EXPECT_EQ(fetchTimes.size(), 6u);
}

TEST_F(VpnNotifierNodesTest, TroubleRefreshesAreSpacedPerKind) {
  haveNodes({nodeA, nodeB});
  connect();
  struct Step {
    const char* what;
    // Held as a function so that the call is made only after the step's clock advance.
    std::function<Task<void>()> run;
    Duration after;  // advanced before the step
    // Running total, including the fetch that haveNodes made.
    std::size_t fetches;
  };
  // The steps share one clock and build on each other. The first CDN refresh comes at the same
  // moment as the fetch at 600 s and still goes out, so the two kinds are spaced apart from each
  // other. n2 fetches while n1 is still held back, so the CDN spacing is kept per node.
  const std::vector<Step> steps = {
      {"all lines down", [&] { return VpnNotifierPeer::refreshNodesWhenAllLinesDown(*notifier); }, {}, 2},
      {"again within 600 s", [&] { return VpnNotifierPeer::refreshNodesWhenAllLinesDown(*notifier); },
       std::chrono::seconds(599), 2},
      {"at 600 s", [&] { return VpnNotifierPeer::refreshNodesWhenAllLinesDown(*notifier); }, std::chrono::seconds(1),
       3},
      {"CDN on n1", [&] { return VpnNotifierPeer::refreshNodesOnCdnSwitch(*notifier, "n1"); }, {}, 4},
      {"CDN on n1 within 300 s", [&] { return VpnNotifierPeer::refreshNodesOnCdnSwitch(*notifier, "n1"); },
       std::chrono::seconds(299), 4},
      {"CDN on n2", [&] { return VpnNotifierPeer::refreshNodesOnCdnSwitch(*notifier, "n2"); }, {}, 5},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.after.count() > 0) advance(step.after);
    await(step.run());
    EXPECT_EQ(fetchTimes.size(), step.fetches);
  }
  EXPECT_NE(log().find("nodes: all lines down → refresh /nodes once"), std::string::npos);
  EXPECT_NE(log().find("nodes: switched to CDN → refresh /nodes once"), std::string::npos);
}

// One changed backend answer: list builds it from the two known nodes, and movedTo is the id the
// tunnel must run on afterwards.
struct ChangedListCase {
  // Becomes part of the generated test name, so it must be unique and free of spaces and
  // punctuation.
  const char* name;
  std::function<std::vector<VpnNode>(VpnNode, VpnNode)> list;
  std::string movedTo;
};

class ChangedList : public VpnNotifierNodesTest, public ::testing::WithParamInterface<ChangedListCase> {};

TEST_P(ChangedList, MovesTheRunningTunnelOnce) {
  haveNodes({nodeA, nodeB});
  connect();
  // Taken after connect, whose own start must not be counted as the reload.
  const int starts = script.count("start");
  fetched = GetParam().list(nodeA, nodeB);
  EXPECT_TRUE(await(
      VpnNotifierPeer::refreshNodesFromApi(*notifier, std::nullopt, VpnNotifierPeer::generation(*notifier), false)));
  ASSERT_TRUE(waitFor([&] { return script.count("start") == starts + 1 && state().status() == VpnStatus::connected; }));
  // Gives a surplus second reload the chance to run before the count is checked again.
  settle();
  EXPECT_EQ(script.count("start"), starts + 1);
  EXPECT_EQ(state().currentNode()->id, GetParam().movedTo);
  EXPECT_NE(log().find("nodes: credentials changed for " + GetParam().movedTo + " → reload"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Lists, ChangedList,
                         ::testing::Values(ChangedListCase{"CredentialsChanged",
                                                           [](VpnNode a, VpnNode b) {
                                                             // Id and address stay the same, so the changed key
                                                             // alone has to cause the reload.
                                                             a.publicKey = "ROTATED";
                                                             return std::vector<VpnNode>{a, b};
                                                           },
                                                           "n1"},
                                           ChangedListCase{"CurrentNodeDropped",
                                                           [](VpnNode, VpnNode b) { return std::vector<VpnNode>{b}; },
                                                           "n2"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VpnNotifierNodesTest, ASignOutDuringAFetchDiscardsTheList) {
  haveNodes({nodeA});
  fetched = {nodeA, nodeB};
  // Set only after haveNodes, so the first load is not held up by the gate.
  fetchGate = std::make_shared<OneShotWaiter>();
  // Stays empty until the refresh ends, so the check against false also proves that it finished.
  std::optional<bool> answer;
  begin(spawn::invoke([&]() -> Task<void> {
    auto refresh =
        VpnNotifierPeer::refreshNodesFromApi(*notifier, std::nullopt, VpnNotifierPeer::generation(*notifier), false);
    answer = co_await std::move(refresh);
  }));
  // Lets the refresh run up to the gate. The sign-out must complete before wake, or the list would
  // arrive while the account is still there.
  settle();
  await(notifier->clearAccountState());
  fetchGate->wake();
  settle();
  EXPECT_EQ(answer, false);
  EXPECT_EQ(state(), VpnState::initial());
  // Covers both the cache that haveNodes left, which must be gone, and the late list, which must
  // not be written.
  EXPECT_EQ(harness.settings.cachedNodes(), std::nullopt);
}

TEST_F(VpnNotifierNodesTest, ControlRefreshSkipsFailsOrWaitsForTheReconnect) {
  EXPECT_EQ(await(notifier->refreshNodesForControl()), std::nullopt) << "no list yet";
  haveNodes({nodeA, nodeB});
  fetchFailure = "down";
  // The outer optional tells whether the run has ended, the inner one is its answer: empty for
  // skipped, false for failed, true for done.
  std::optional<std::optional<bool>> failed;
  begin(spawn::invoke([&]() -> Task<void> {
    auto run = notifier->refreshNodesForControl();
    failed = co_await std::move(run);
  }));
  settle();
  // The clock has not moved since the first attempt failed, so that run is still waiting for its
  // retry.
  EXPECT_EQ(await(notifier->refreshNodesForControl()), std::nullopt) << "one is running";
  clock.advance(std::chrono::seconds(10));
  settle();
  EXPECT_EQ(failed, std::optional<std::optional<bool>>(false));
  fetchFailure.reset();
  connect();
  VpnNode rotated = nodeA;
  rotated.publicKey = "ROTATED";
  fetched = {rotated, nodeB};
  const int starts = script.count("start");
  // Checked straight after the answer with no settle in between, so the start count and the status
  // below show what held when the call returned.
  EXPECT_EQ(awaitInTime(notifier->refreshNodesForControl()), true);
  // The reconnect the new list caused was over before the answer.
  EXPECT_EQ(script.count("start"), starts + 1);
  EXPECT_EQ(state().status(), VpnStatus::connected);
}

}  // namespace
}  // namespace vpn_notifier_nodes_itest
}  // namespace talpex::notifiertest
