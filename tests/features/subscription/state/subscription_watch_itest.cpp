// The subscription watch over the real holder and backend client against
// FakeBackend, on the virtual clock, without a page: one check at a time,
// the retry ladder, the polls, the freshness rules and the end of the watch.
#include "app/features/subscription/state/subscription_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/iso_date.h"
#include "testing/state_fixture.h"
#include "testing/subscription_watch_peer.h"

namespace talpex {
namespace subscription_watch_itest {
namespace {

using namespace std::chrono_literals;
using testkit::FakeBackend;
using Peer = SubscriptionWatchPeer;

class SubscriptionWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    subscription = Json{{"status", "ACTIVE"},
                        {"expireAt", iso_date::format(IsoDate{sf.clock().wallNow() + 30 * 24h, true})},
                        {"package", Json{{"type", "premium"}, {"isTrial", false}}}};
    sf.backend().route("GET", "/subscription", [this](const FakeBackend::Request&, const FakeBackend::Params&) {
      if (fails) return FakeBackend::envelope(500, "subscription service down");
      auto reply = FakeBackend::envelope(200, "ok", subscription);
      if (gate) reply.after(gate);
      return reply;
    });
  }
  void TearDown() override {
    if (watch) watch->stop();
    sf.settle();
  }

  SubscriptionWatch& make() {
    SubscriptionWatch::Options o;
    o.executor = sf.io().get_executor();
    o.clock = &sf.clock();
    o.subscription = sf.container().subscription();
    o.console = [this](const std::string& line) { console.push_back(line); };
    o.tunnelOn = [this] { return tunnelOn; };
    o.afterLoad = [this]() -> Task<void> {
      ++loadsHandedOn;
      if (afterLoadFails) throw StateError("the page refused");
      co_return;
    };
    o.afterCheck = [this] { ++checksEnded; };
    watch = SubscriptionWatch::create(std::move(o));
    return *watch;
  }
  // Made, with one good check behind it.
  SubscriptionWatch& makeChecked() {
    make();
    sf.run(watch->check());
    return *watch;
  }
  int reads() { return sf.backend().count("GET", "/subscription"); }
  int failedAttempts() {
    const auto lines = sf.consoleLines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("[Subscription] attempt") != std::string::npos;
    }));
  }
  // Walks one failing load through its three attempts (1 s, then 3 s
  // apart), moving virtual time only once each attempt's failure is back:
  // a read is real socket work, which a jump of virtual time or a quiet
  // spell may outrun on a loaded machine (the next attempt's timer would
  // then be armed after the jump and never fire). `base` is the count of
  // failed attempts before the load began.
  void failOneLoad(int base) {
    ASSERT_TRUE(sf.waitUntil([&] { return failedAttempts() == base + 1; }));
    sf.advance(SubscriptionNotifier::firstRetryDelay);
    ASSERT_TRUE(sf.waitUntil([&] { return failedAttempts() == base + 2; }));
    sf.advance(SubscriptionNotifier::secondRetryDelay);
    ASSERT_TRUE(sf.waitUntil([&] { return failedAttempts() == base + 3; }));
  }
  // Runs a check whose load fails, to its end.
  void failOneCheck() {
    const int base = failedAttempts();
    auto first = sf.start(watch->check());
    failOneLoad(base);
    ASSERT_TRUE(sf.waitUntil([&] { return first->done; }));
  }

  testkit::StateFixture sf;
  Json subscription;
  bool fails = false;
  std::shared_ptr<FakeBackend::Gate> gate;
  bool tunnelOn = false;
  bool afterLoadFails = false;
  int loadsHandedOn = 0;
  int checksEnded = 0;
  std::vector<std::string> console;
  std::shared_ptr<SubscriptionWatch> watch;
};

TEST_F(SubscriptionWatchTest, ACheckWhileOneRunsReturnsAtOnceWithoutASecondRead) {
  make();
  gate = std::make_shared<FakeBackend::Gate>();
  auto first = sf.start(watch->check());
  ASSERT_TRUE(sf.waitUntil([&] { return reads() == 1; }));
  auto second = sf.start(watch->check());
  ASSERT_TRUE(sf.waitUntil([&] { return second->done; }));
  EXPECT_FALSE(first->done);
  gate->open();
  ASSERT_TRUE(sf.waitUntil([&] { return first->done; }));
  EXPECT_EQ(reads(), 1);
  EXPECT_EQ(loadsHandedOn, 1);
  EXPECT_EQ(checksEnded, 1);
}

TEST_F(SubscriptionWatchTest, FailedLoadsAreRetriedAfter5Then15Then30ThenEvery60Seconds) {
  fails = true;
  make();
  // Each load makes three attempts over 4 s before it counts as failed.
  failOneCheck();
  ASSERT_EQ(reads(), 3);
  int count = 3;
  for (const auto wait : {5s, 15s, 30s, 60s, 60s}) {
    ASSERT_TRUE(sf.waitUntil([&] { return Peer::retryArmed(*watch); })) << "the " << wait.count() << "-s retry";
    sf.advance(wait - 100ms);
    EXPECT_EQ(reads(), count) << "before the " << wait.count() << "-s retry";
    const int base = failedAttempts();
    sf.advance(100ms);
    failOneLoad(base);
    count += 3;
    ASSERT_EQ(reads(), count);
  }
  EXPECT_EQ(Peer::retryCount(*watch), 6);

  // One success resets the ladder.
  fails = false;
  sf.advance(60s);
  ASSERT_TRUE(sf.waitUntil([&] { return Peer::retryCount(*watch) == 0; }));
  EXPECT_FALSE(Peer::retryArmed(*watch));
  ASSERT_NE(watch->subscription().held(), nullptr);
  EXPECT_FALSE(watch->subscription().readFailed());
}

TEST_F(SubscriptionWatchTest, AFailureWhileARetryIsArmedSchedulesNothingMore) {
  fails = true;
  make();
  failOneCheck();
  ASSERT_EQ(Peer::retryCount(*watch), 1);
  // A due check reads again (nothing was read yet) and fails again.
  const int base = failedAttempts();
  auto due = sf.start(watch->checkIfDue());
  failOneLoad(base);
  ASSERT_TRUE(sf.waitUntil([&] { return due->done; }));
  EXPECT_EQ(reads(), 6);
  EXPECT_EQ(Peer::retryCount(*watch), 1);
}

TEST_F(SubscriptionWatchTest, PollsEvery15SecondsWhileBlockedElse30WhileTheTunnelIsOnElseNot) {
  struct Case {
    const char* what;
    bool blocked;
    bool on;
    std::optional<Duration> poll;
  };
  for (const auto& c : {Case{"off", false, false, std::nullopt}, Case{"on", false, true, 30s},
                        Case{"blocked and off", true, false, 15s}, Case{"blocked and on", true, true, 15s}}) {
    SCOPED_TRACE(c.what);
    if (watch) watch->stop();
    if (c.blocked) {
      subscription["blockReason"] = "TRAFFIC_LIMIT";
    } else {
      subscription.erase("blockReason");
    }
    tunnelOn = c.on;
    makeChecked();
    EXPECT_EQ(Peer::pollInterval(*watch), c.poll);
    const int before = reads();
    sf.advance(c.poll.value_or(60s));
    sf.settle();
    EXPECT_EQ(reads(), before + (c.poll ? 1 : 0));
  }
}

TEST_F(SubscriptionWatchTest, ARunningPollOfTheSamePeriodKeepsItsTimeAndAnOtherPeriodRestartsIt) {
  tunnelOn = true;
  makeChecked();
  const int before = reads();
  sf.advance(20s);
  watch->syncPoll();
  sf.advance(10s);
  sf.settle();
  EXPECT_EQ(reads(), before + 1) << "the same period keeps its time";
  // Blocked now: the poll restarts at 15 s.
  subscription["blockReason"] = "TRAFFIC_LIMIT";
  sf.advance(30s);
  sf.settle();
  ASSERT_EQ(Peer::pollInterval(*watch), std::optional<Duration>(15s));
  const int blocked = reads();
  sf.advance(15s);
  sf.settle();
  EXPECT_EQ(reads(), blocked + 1);
  // Off and active again: no poll.
  tunnelOn = false;
  subscription.erase("blockReason");
  sf.advance(15s);
  sf.settle();
  EXPECT_EQ(Peer::pollInterval(*watch), std::nullopt);
  const int off = reads();
  sf.advance(120s);
  EXPECT_EQ(reads(), off);
}

TEST_F(SubscriptionWatchTest, ADueCheckReadsOnlyWhenTheLastGoodReadIsOlderThan30SecondsOrTheAccountIsBlocked) {
  makeChecked();
  sf.advance(29s);
  sf.run(watch->checkIfDue());
  EXPECT_EQ(reads(), 1);
  sf.advance(1s);
  sf.run(watch->checkIfDue());
  EXPECT_EQ(reads(), 2);

  // A blocked account is read at every due check.
  subscription["status"] = "EXPIRED";
  sf.advance(31s);
  sf.run(watch->checkIfDue());
  ASSERT_TRUE(watch->subscription().blocksConnections(sf.clock().wallNow()));
  sf.run(watch->checkIfDue());
  sf.run(watch->checkIfDue());
  EXPECT_EQ(reads(), 5);
}

TEST_F(SubscriptionWatchTest, AConnectionRereadsUnlessTheLastGoodReadIsAtMostItsAgeOld) {
  make();
  // Nothing read yet: a read.
  watch->checkIfOlderThan(SubscriptionWatch::kConnectedRecheckAfter);
  sf.settle();
  EXPECT_EQ(reads(), 1);
  sf.advance(10s);
  watch->checkIfOlderThan(SubscriptionWatch::kConnectedRecheckAfter);
  sf.settle();
  EXPECT_EQ(reads(), 1);
  sf.advance(1s);
  watch->checkIfOlderThan(SubscriptionWatch::kConnectedRecheckAfter);
  sf.settle();
  EXPECT_EQ(reads(), 2);
}

TEST_F(SubscriptionWatchTest, AFailureAfterTheLoadIsALineAndThePollIsSetAllTheSame) {
  afterLoadFails = true;
  tunnelOn = true;
  makeChecked();
  EXPECT_NE(std::find(console.begin(), console.end(), "Subscription check failed: Bad state: the page refused"),
            console.end());
  EXPECT_EQ(Peer::pollInterval(*watch), std::optional<Duration>(30s));
  EXPECT_EQ(checksEnded, 1);
  // The next check runs: the flag was cleared.
  sf.run(watch->check());
  EXPECT_EQ(reads(), 2);
}

TEST_F(SubscriptionWatchTest, AStoppedWatchEndsItsTimersAndHandsNothingOn) {
  fails = true;
  tunnelOn = true;
  make();
  failOneCheck();
  ASSERT_TRUE(Peer::retryArmed(*watch));
  // A check in flight when the watch stops changes nothing after its load.
  fails = false;
  gate = std::make_shared<FakeBackend::Gate>();
  auto inFlight = sf.start(watch->check());
  ASSERT_FALSE(inFlight->done);
  const int handedOn = loadsHandedOn;
  const int ended = checksEnded;
  watch->stop();
  EXPECT_FALSE(Peer::retryArmed(*watch));
  gate->open();
  ASSERT_TRUE(sf.waitUntil([&] { return inFlight->done; }));
  EXPECT_EQ(loadsHandedOn, handedOn);
  EXPECT_EQ(checksEnded, ended);
  EXPECT_EQ(Peer::retryCount(*watch), 1);
  const int before = reads();
  sf.advance(120s);
  EXPECT_EQ(reads(), before);
}

}  // namespace
}  // namespace subscription_watch_itest
}  // namespace talpex
