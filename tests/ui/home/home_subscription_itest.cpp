// The home screen's subscription checks on the virtual clock, as its page
// wires its watch (the watch's own rules: tests/features/subscription/state/):
// the polls while connected or blocked, and the reads that focus, resume and
// tunnel changes ask for.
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

TEST_F(HomeSubscription, PollsEvery30SecondsWhileOnAndEvery15WhileBlocked) {
  signIn();
  openHome();
  ASSERT_TRUE(waitForStatus(VpnStatus::connected));
  // The live check finds the tunnel running.
  script.onStatus(Answer{Json{{"running", true}, {"mode", "system-proxy"}}, false});
  sf.settle();
  EXPECT_EQ(SubscriptionWatchPeer::pollInterval(watch()), std::optional<Duration>(30s));
  int reads = subscriptionReads();
  sf.advance(30s);
  EXPECT_EQ(subscriptionReads(), reads + 1);

  // The account turns blocked: the poll finds it, switches the tunnel off
  // and polls every 15 s from then on.
  subscription["blockReason"] = "TRAFFIC_LIMIT";
  sf.advance(30s);
  ASSERT_TRUE(waitForStatus(VpnStatus::disconnected));
  sf.settle();
  EXPECT_EQ(SubscriptionWatchPeer::pollInterval(watch()), std::optional<Duration>(15s));
  reads = subscriptionReads();
  sf.advance(15s);
  EXPECT_EQ(subscriptionReads(), reads + 1);

  // Active again and off: no poll.
  subscription.erase("blockReason");
  sf.advance(15s);
  sf.settle();
  EXPECT_EQ(SubscriptionWatchPeer::pollInterval(watch()), std::nullopt);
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
  sf.run(HomeControllerPeer::onToggleConnection(*home));
  ASSERT_TRUE(waitForStatus(VpnStatus::connected));
  sf.settle();
  EXPECT_EQ(subscriptionReads(), reads);
  // Stopping always reads.
  sf.run(HomeControllerPeer::onToggleConnection(*home));
  sf.settle();
  EXPECT_EQ(subscriptionReads(), ++reads);
  // Connected again more than 10 s after the last read: one read.
  sf.advance(11s);
  sf.run(HomeControllerPeer::onToggleConnection(*home));
  ASSERT_TRUE(waitForStatus(VpnStatus::connected));
  sf.settle();
  EXPECT_EQ(subscriptionReads(), ++reads);
  EXPECT_EQ(native.tray.icon, TrayManager::kIconConnected);
  sf.run(HomeControllerPeer::onToggleConnection(*home));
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
