// The home screen's subscription checks on the virtual clock: one at a time,
// the retry ladder after failed loads, the polls while connected or
// blocked, and the reads that focus, resume and tunnel changes ask for.
#include <gtest/gtest.h>

#include "tests/ui/home/home_fixture.h"

namespace talpex::hometest {
namespace home_subscription_itest {
namespace {

class HomeSubscription : public HomeFixture {
 protected:
  // Signed in, automatic connection off, the page open and settled.
  void openQuietly() {
    signIn();
    sf.run(sf.settings().setAutoConnect(false));
    openHome();
  }
};

TEST_F(HomeSubscription, ACheckWhileOneRunsReturnsAtOnceWithoutASecondRead) {
  openQuietly();
  const int before = subscriptionReads();
  subscriptionGate = std::make_shared<FakeBackend::Gate>();
  auto first = sf.start(home->_runSubscriptionCheck());
  ASSERT_TRUE(sf.waitUntil([&] { return subscriptionReads() == before + 1; }));
  auto second = sf.start(home->_runSubscriptionCheck());
  ASSERT_TRUE(sf.waitUntil([&] { return second->done; }));
  EXPECT_FALSE(first->done);
  subscriptionGate->open();
  ASSERT_TRUE(sf.waitUntil([&] { return first->done; }));
  EXPECT_EQ(subscriptionReads(), before + 1);
}

TEST_F(HomeSubscription, FailedLoadsAreRetriedAfter5Then15Then30ThenEvery60Seconds) {
  subscriptionFails = true;
  openQuietly();
  // Each load makes three attempts over 4 s before it counts as failed.
  sf.advance(4s);
  ASSERT_EQ(subscriptionReads(), 3);
  int reads = 3;
  for (const auto wait : {5s, 15s, 30s, 60s, 60s}) {
    EXPECT_TRUE(home->_retryArmed());
    sf.advance(wait - 100ms);
    EXPECT_EQ(subscriptionReads(), reads) << "before the " << wait.count() << "-s retry";
    sf.advance(100ms);
    EXPECT_EQ(subscriptionReads(), reads + 1) << "at the " << wait.count() << "-s retry";
    sf.advance(4s);
    reads += 3;
    ASSERT_EQ(subscriptionReads(), reads);
  }
  EXPECT_EQ(home->_retryCount(), 6);

  // One success resets the ladder.
  subscriptionFails = false;
  sf.advance(60s);
  sf.settle();
  EXPECT_EQ(home->_retryCount(), 0);
  EXPECT_FALSE(home->_retryArmed());
  EXPECT_EQ(shown().remaining, UiText::of("daysCount", {{"count", 30}}));
}

TEST_F(HomeSubscription, AFailureWhileARetryIsArmedSchedulesNothingMore) {
  subscriptionFails = true;
  openQuietly();
  sf.advance(4s);
  ASSERT_EQ(home->_retryCount(), 1);
  // A focus reads again (nothing was read yet) and fails again.
  native.window.raise(WindowEvent::Kind::focus);
  sf.advance(4s);
  EXPECT_EQ(subscriptionReads(), 6);
  EXPECT_EQ(home->_retryCount(), 1);
}

TEST_F(HomeSubscription, PollsEvery30SecondsWhileOnAndEvery15WhileBlocked) {
  signIn();
  openHome();
  ASSERT_TRUE(waitForStatus(VpnStatus::connected));
  // The live check finds the tunnel running.
  script.onStatus(Answer{Json{{"running", true}, {"mode", "system-proxy"}}, false});
  sf.settle();
  EXPECT_EQ(home->_pollInterval(), std::optional<Duration>(30s));
  int reads = subscriptionReads();
  sf.advance(30s);
  EXPECT_EQ(subscriptionReads(), reads + 1);

  // The account turns blocked: the poll finds it, switches the tunnel off
  // and polls every 15 s from then on.
  subscription["blockReason"] = "TRAFFIC_LIMIT";
  sf.advance(30s);
  ASSERT_TRUE(waitForStatus(VpnStatus::disconnected));
  sf.settle();
  EXPECT_EQ(home->_pollInterval(), std::optional<Duration>(15s));
  reads = subscriptionReads();
  sf.advance(15s);
  EXPECT_EQ(subscriptionReads(), reads + 1);

  // Active again and off: no poll.
  subscription.erase("blockReason");
  sf.advance(15s);
  sf.settle();
  EXPECT_EQ(home->_pollInterval(), std::nullopt);
  reads = subscriptionReads();
  sf.advance(120s);
  EXPECT_EQ(subscriptionReads(), reads);
}

TEST_F(HomeSubscription, FocusAndResumeReadOnlyWhenTheLastReadIsOlderThan30Seconds) {
  openQuietly();
  int reads = subscriptionReads();
  ASSERT_EQ(reads, 1);
  // Switching windows back and forth within 30 s reads nothing.
  sf.advance(10s);
  native.window.raise(WindowEvent::Kind::focus);
  lifecycle.report(AppLifecycleState::inactive);
  lifecycle.report(AppLifecycleState::resumed);
  sf.settle();
  EXPECT_EQ(subscriptionReads(), reads);
  // Later, a focus reads, and so does a resume.
  sf.advance(25s);
  native.window.raise(WindowEvent::Kind::focus);
  sf.settle();
  EXPECT_EQ(subscriptionReads(), ++reads);
  sf.advance(31s);
  lifecycle.report(AppLifecycleState::inactive);
  sf.settle();
  EXPECT_EQ(subscriptionReads(), reads);
  lifecycle.report(AppLifecycleState::resumed);
  sf.settle();
  EXPECT_EQ(subscriptionReads(), ++reads);
  // The other window events read nothing.
  sf.advance(31s);
  for (auto kind : {WindowEvent::Kind::blur, WindowEvent::Kind::show, WindowEvent::Kind::restore}) {
    native.window.raise(kind);
  }
  sf.settle();
  EXPECT_EQ(subscriptionReads(), reads);
}

TEST_F(HomeSubscription, ABlockedAccountIsReadOnEveryFocus) {
  subscription["status"] = "EXPIRED";
  openQuietly();
  const int reads = subscriptionReads();
  native.window.raise(WindowEvent::Kind::focus);
  sf.settle();
  native.window.raise(WindowEvent::Kind::focus);
  sf.settle();
  EXPECT_EQ(subscriptionReads(), reads + 2);
}

TEST_F(HomeSubscription, TunnelChangesReadTheSubscription) {
  openQuietly();
  int reads = subscriptionReads();
  // Connected within 10 s of the last read: nothing more.
  sf.advance(5s);
  sf.run(home->_onToggleConnection());
  ASSERT_TRUE(waitForStatus(VpnStatus::connected));
  sf.settle();
  EXPECT_EQ(subscriptionReads(), reads);
  // Stopping always reads.
  sf.run(home->_onToggleConnection());
  sf.settle();
  EXPECT_EQ(subscriptionReads(), ++reads);
  // Connected again more than 10 s after the last read: one read.
  sf.advance(11s);
  sf.run(home->_onToggleConnection());
  ASSERT_TRUE(waitForStatus(VpnStatus::connected));
  sf.settle();
  EXPECT_EQ(subscriptionReads(), ++reads);
  EXPECT_EQ(native.tray.icon, TrayManager::kIconConnected);
  sf.run(home->_onToggleConnection());
  sf.settle();
  EXPECT_EQ(native.tray.icon, TrayManager::kIconDisconnected);
}

TEST_F(HomeSubscription, AGonePageStopsItsTimersAndListeners) {
  signIn();
  openHome();
  ASSERT_TRUE(waitForStatus(VpnStatus::connected));
  script.onStatus(Answer{Json{{"running", true}, {"mode", "system-proxy"}}, false});
  sf.settle();
  ASSERT_TRUE(traffic.running());
  home->detach();
  EXPECT_FALSE(traffic.running());
  const int reads = subscriptionReads();
  native.window.raise(WindowEvent::Kind::focus);
  sf.advance(120s);
  EXPECT_EQ(subscriptionReads(), reads);
  // The tunnel itself is left as it is.
  EXPECT_EQ(status(), VpnStatus::connected);
}

}  // namespace
}  // namespace home_subscription_itest
}  // namespace talpex::hometest
