// The home screen's block rules and power toggle against the fake backend
// and the scripted worker: a block found while connected switches the
// tunnel off and shows its notice once, quota notices once per reset time,
// an active account forgets the keys; the toggle's table row by row.
#include <gtest/gtest.h>

#include "app/l10n/date_format.h"
#include "tests/ui/home/home_fixture.h"

namespace talpex::hometest {
namespace home_block_itest {
namespace {

class HomeBlock : public HomeFixture {
 protected:
  void connectAtStart() {
    signIn();
    openHome();
    ASSERT_TRUE(waitForStatus(VpnStatus::connected));
    script.onStatus(Answer{Json{{"running", true}, {"mode", "system-proxy"}}, false});
    sf.settle();
  }
  void openQuietly() {
    signIn();
    sf.run(sf.settings().setAutoConnect(false));
    openHome();
  }
  void check() {
    sf.run(HomeControllerPeer::runSubscriptionCheck(*home));
    sf.settle();
  }
};

TEST_F(HomeBlock, ABlockFoundWhileConnectedSwitchesOffThenShowsItsNoticeOnce) {
  connectAtStart();
  subscription["blockReason"] = "TRAFFIC_LIMIT";
  sf.advance(30s);
  ASSERT_TRUE(waitForStatus(VpnStatus::disconnected));
  sf.settle();
  EXPECT_EQ(script.count("stop"), 1);
  EXPECT_TRUE(shown().block.visible);
  EXPECT_EQ(shown().block.title, UiText::of("trafficLimitTitle"));
  EXPECT_EQ(shown().block.message, UiText::of("trafficLimitMessage"));
  EXPECT_FALSE(shown().block.renew);
  EXPECT_TRUE(shown().blocked);
  EXPECT_FALSE(shown().on);

  // Closed by its button; the polls every 15 s apply the rules again
  // without showing it.
  home->dismissBlock();
  sf.advance(45s);
  EXPECT_FALSE(shown().block.visible);
  // A tap on the toggle shows it again and starts nothing.
  sf.run(HomeControllerPeer::onToggleConnection(*home));
  EXPECT_TRUE(shown().block.visible);
  EXPECT_EQ(script.count("start"), 1);
  EXPECT_EQ(status(), VpnStatus::disconnected);
}

TEST_F(HomeBlock, AConnectedTunnelOnABlockedAccountShowsTheBlockedLooks) {
  // A tunnel found running is adopted; the account is blocked.
  script.onStatus(Answer{Json{{"running", true}, {"mode", "system-proxy"}}, false});
  subscription["status"] = "EXPIRED";
  signIn();
  home = HomeController::create(homeParts());
  std::vector<HomeSnapshot> whileConnected;
  auto watch = home->snapshot().listen([&](const HomeSnapshot&, const HomeSnapshot& next) {
    if (next.status == VpnStatus::connected) whileConnected.push_back(next);
  });
  // The subscription answers once the tunnel was adopted.
  subscriptionGate = std::make_shared<FakeBackend::Gate>();
  home->firstFrame();
  ASSERT_TRUE(waitForStatus(VpnStatus::connected));
  subscriptionGate->open();
  ASSERT_TRUE(waitForStatus(VpnStatus::disconnected));
  sf.settle();
  // Until the rules switched it off, the toggle and the chip looked blocked.
  ASSERT_FALSE(whileConnected.empty());
  const auto& seen = whileConnected.back();
  EXPECT_TRUE(seen.blocked);
  EXPECT_FALSE(seen.on);
  EXPECT_EQ(seen.chip, home_view::ChipLook::off);
  EXPECT_EQ(seen.chipText, UiText::of("protocolAuto"));
  EXPECT_EQ(seen.chipTooltip, std::nullopt);
  EXPECT_EQ(status(), VpnStatus::disconnected);
  EXPECT_TRUE(shown().expired);
  EXPECT_EQ(shown().remaining, UiText::of("expired"));
}

TEST_F(HomeBlock, ADailyQuotaShowsItsNoticeOncePerResetTime) {
  openQuietly();
  const auto resetAt = sf.clock().wallNow() + 6h;
  subscription["blockReason"] = "DAILY_QUOTA";
  subscription["dailyQuotaExceeded"] = true;
  subscription["trafficResetAt"] = iso_date::format(IsoDate{resetAt, true});
  check();
  EXPECT_TRUE(shown().quotaVisible);
  // The reset time in the locale's form, in the page's zone, on the
  // system's clock (en_US: 12 hours).
  EXPECT_EQ(shown().quotaResetText,
            date_format::mediumDateTime(IsoDate{resetAt, true}.time, Locale{"en", "", ""}, "UTC", false));
  home->dismissQuota();
  check();
  EXPECT_FALSE(shown().quotaVisible);
  // A new day's block shows it again.
  subscription["trafficResetAt"] = iso_date::format(IsoDate{resetAt + 24h, true});
  check();
  EXPECT_TRUE(shown().quotaVisible);
  // Without a reset time the card says so.
  home->dismissQuota();
  subscription.erase("trafficResetAt");
  check();
  EXPECT_TRUE(shown().quotaVisible);
  EXPECT_EQ(shown().quotaResetText, std::nullopt);
}

TEST_F(HomeBlock, AnActiveAccountForgetsTheKeysSoTheSameBlockShowsAgain) {
  subscription["status"] = "EXPIRED";
  subscription["package"]["isTrial"] = true;
  openQuietly();
  EXPECT_TRUE(shown().block.visible);
  EXPECT_EQ(shown().block.title, UiText::of("trialEndedTitle"));
  EXPECT_TRUE(shown().block.renew);
  home->dismissBlock();
  check();
  EXPECT_FALSE(shown().block.visible);

  subscription["status"] = "ACTIVE";
  check();
  EXPECT_FALSE(shown().block.visible);
  subscription["status"] = "EXPIRED";
  check();
  EXPECT_TRUE(shown().block.visible);
  // A card still on screen when the account turns active stays until closed.
  subscription["status"] = "ACTIVE";
  check();
  EXPECT_TRUE(shown().block.visible);
}

TEST_F(HomeBlock, AnActiveAccountHidesTheQuotaCard) {
  openQuietly();
  subscription["blockReason"] = "DAILY_QUOTA";
  subscription["dailyQuotaExceeded"] = true;
  check();
  ASSERT_TRUE(shown().quotaVisible);
  subscription.erase("blockReason");
  subscription["dailyQuotaExceeded"] = false;
  check();
  EXPECT_FALSE(shown().quotaVisible);
}

TEST_F(HomeBlock, TheToggleWhileOnSwitchesOff) {
  connectAtStart();
  sf.run(HomeControllerPeer::onToggleConnection(*home));
  EXPECT_EQ(status(), VpnStatus::disconnected);
  // A start held by the worker: the tap while connecting switches off at
  // once; the stop goes out once the start has its answer.
  script.onStart("de-1", Answer{Json{{"ok", true}, {"mode", "system-proxy"}}, true});
  sf.start(HomeControllerPeer::onToggleConnection(*home));
  ASSERT_TRUE(waitForStatus(VpnStatus::connecting));
  ASSERT_TRUE(sf.waitUntil([&] { return script.waiting() == 1; }));
  auto off = sf.start(HomeControllerPeer::onToggleConnection(*home));
  ASSERT_TRUE(waitForStatus(VpnStatus::disconnected));
  EXPECT_FALSE(off->done);
  script.releaseStart("de-1");
  ASSERT_TRUE(sf.waitUntil([&] { return off->done; }));
  sf.settle();
  EXPECT_EQ(status(), VpnStatus::disconnected);
  EXPECT_EQ(script.commands().back(), "stop");
}

TEST_F(HomeBlock, TheToggleWhileTheFirstLoadRunsShowsFetchFailed) {
  signIn();
  sf.run(sf.settings().setAutoConnect(false));
  subscriptionGate = std::make_shared<FakeBackend::Gate>();
  home = HomeController::create(homeParts());
  home->firstFrame();
  ASSERT_TRUE(sf.waitUntil([&] { return subscriptionReads() == 1; }));
  // The running check is not awaited: nothing is held yet.
  sf.run(HomeControllerPeer::onToggleConnection(*home));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, UiText::of("fetchFailed"));
  EXPECT_EQ(messages[0].tone, TransientMessage::Tone::plain);
  EXPECT_EQ(script.count("start"), 0);
  subscriptionGate->open();
}

TEST_F(HomeBlock, TheToggleWithAnUnreadSubscriptionReadsItFirst) {
  subscriptionFails = true;
  openQuietly();
  sf.advance(4s);
  ASSERT_EQ(shown().remaining, UiText::of("fetchFailed"));
  subscriptionFails = false;
  const int reads = subscriptionReads();
  sf.run(HomeControllerPeer::onToggleConnection(*home));
  EXPECT_EQ(subscriptionReads(), reads + 1);
  ASSERT_TRUE(waitForStatus(VpnStatus::connected));
  EXPECT_TRUE(messages.empty());
}

TEST_F(HomeBlock, AFailedStartReadsTheSubscriptionAgain) {
  openQuietly();
  script.onAnyStart(Answer{Json{{"ok", false}, {"error", "tun failed: no adapter"}}, false});
  const int reads = subscriptionReads();
  sf.run(HomeControllerPeer::onToggleConnection(*home));
  sf.settle();
  EXPECT_EQ(status(), VpnStatus::error);
  // The toggle's own check and the listener's: the second returns at once
  // while the first still runs, else it reads again.
  EXPECT_GE(subscriptionReads(), reads + 1);
  EXPECT_LE(subscriptionReads(), reads + 2);
  EXPECT_EQ(native.tray.icon, TrayManager::kIconDisconnected);
}

TEST_F(HomeBlock, TheToggleInTheErrorStateConnects) {
  openQuietly();
  script.onAnyStart(Answer{Json{{"ok", false}, {"error", "busy"}}, false});
  sf.run(HomeControllerPeer::onToggleConnection(*home));
  ASSERT_EQ(status(), VpnStatus::error);
  script.onAnyStart(Answer{Json{{"ok", true}, {"mode", "system-proxy"}}, false});
  sf.run(HomeControllerPeer::onToggleConnection(*home));
  EXPECT_EQ(status(), VpnStatus::connected);
}

}  // namespace
}  // namespace home_block_itest
}  // namespace talpex::hometest
