// The home screen's start-up: the status check, the device check, the node
// list and the subscription started together and awaited in order, the
// adoption of a running tunnel, the automatic connection (on, off and
// deferred), and a status answer that comes after the 5-s limit.
#include <gtest/gtest.h>

#include "tests/ui/home/home_fixture.h"

namespace talpex::hometest {
namespace home_startup_itest {
namespace {

class HomeStartup : public HomeFixture {};

TEST_F(HomeStartup, WithTheSettingAbsentAnAllowedSubscriptionConnectsWithoutATap) {
  signIn();
  openHome();
  ASSERT_TRUE(waitForStatus(VpnStatus::connected));
  EXPECT_EQ(script.count("start"), 1);
  EXPECT_TRUE(
      said("_initApp: nodes loaded, considering autoConnect (isServiceRunning=false, autoConnect=true, "
           "currentNode=Frankfurt 1, subscriptionVerified=true, connectionBlocked=false)"));
  EXPECT_TRUE(said("_initApp: triggering autoConnect \u2192 toggleConnection()"));
  ASSERT_TRUE(sf.waitUntil([&] { return native.tray.icon == TrayManager::kIconConnected; }));
  // The stand-in answers system-proxy mode: the tunnel runs degraded and the chip says so.
  sf.settle();
  EXPECT_TRUE(shown().on);
  EXPECT_TRUE(shown().degraded);
  EXPECT_EQ(shown().chip, home_view::ChipLook::compatMode);
  EXPECT_EQ(shown().chipText, UiText::of("compatMode"));
  EXPECT_EQ(shown().chipTooltip, UiText::of("compatModeDesc"));
  EXPECT_EQ(httpProxy(), (ProxySettings::Endpoint{"127.0.0.1", 39302}));
}

TEST_F(HomeStartup, WithTheSettingOffNothingStarts) {
  signIn();
  sf.run(sf.settings().setAutoConnect(false));
  openHome();
  EXPECT_EQ(status(), VpnStatus::disconnected);
  EXPECT_EQ(script.count("start"), 0);
  EXPECT_TRUE(
      said("_initApp: nodes loaded, considering autoConnect (isServiceRunning=false, autoConnect=false, "
           "currentNode=Frankfurt 1, subscriptionVerified=true, connectionBlocked=false)"));
  EXPECT_EQ(native.tray.icon, TrayManager::kIconDisconnected);
  EXPECT_FALSE(HomeControllerPeer::pendingAutoConnect(*home));
}

TEST_F(HomeStartup, ARunningTunnelIsAdoptedAndNeverStartedASecondTime) {
  script.onStatus(Answer{Json{{"running", true}, {"mode", "system-proxy"}}, false});
  signIn();
  openHome();
  EXPECT_EQ(status(), VpnStatus::connected);
  EXPECT_TRUE(notifier().state().degraded());
  EXPECT_EQ(script.count("start"), 0);
  EXPECT_EQ(native.tray.icon, TrayManager::kIconConnected);
  EXPECT_TRUE(
      said("_initApp: nodes loaded, considering autoConnect (isServiceRunning=true, autoConnect=true, "
           "currentNode=Frankfurt 1, subscriptionVerified=true, connectionBlocked=false)"));
  EXPECT_FALSE(said("_initApp: triggering autoConnect \u2192 toggleConnection()"));
}

TEST_F(HomeStartup, ABlockedSubscriptionAtStartConnectsNothingAndShowsItsNotice) {
  subscription["status"] = "EXPIRED";
  signIn();
  openHome();
  EXPECT_EQ(script.count("start"), 0);
  EXPECT_FALSE(HomeControllerPeer::pendingAutoConnect(*home));
  EXPECT_TRUE(
      said("_initApp: nodes loaded, considering autoConnect (isServiceRunning=false, autoConnect=true, "
           "currentNode=Frankfurt 1, subscriptionVerified=true, connectionBlocked=true)"));
  EXPECT_TRUE(shown().blocked);
  EXPECT_TRUE(shown().block.visible);
  EXPECT_EQ(shown().block.title, std::nullopt);
  EXPECT_TRUE(shown().block.renew);
}

TEST_F(HomeStartup, AnUnreadableSubscriptionDefersTheStartToTheFirstCheckThatReadsIt) {
  subscriptionFails = true;
  signIn();
  openHome();
  // Three attempts, 1 s and 3 s apart: let them end.
  sf.advance(4s);
  EXPECT_TRUE(said("_initApp: autoConnect deferred \u2014 subscription status unavailable"));
  EXPECT_TRUE(HomeControllerPeer::pendingAutoConnect(*home));
  EXPECT_EQ(script.count("start"), 0);
  EXPECT_EQ(shown().remaining, UiText::of("fetchFailed"));

  // The retry 5 s later reads it: the deferred start runs.
  subscriptionFails = false;
  sf.advance(5s);
  ASSERT_TRUE(waitForStatus(VpnStatus::connected));
  EXPECT_TRUE(said("autoConnect: subscription verified after retry \u2192 toggleConnection()"));
  EXPECT_FALSE(HomeControllerPeer::pendingAutoConnect(*home));
}

TEST_F(HomeStartup, ATapInBetweenCancelsTheDeferredStart) {
  subscriptionFails = true;
  signIn();
  openHome();
  sf.advance(4s);
  ASSERT_TRUE(HomeControllerPeer::pendingAutoConnect(*home));
  // The tap reads again, fails again and says so.
  sf.start(HomeControllerPeer::onToggleConnection(*home));
  sf.advance(4s);
  EXPECT_FALSE(HomeControllerPeer::pendingAutoConnect(*home));
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().text, UiText::of("fetchFailed"));
  subscriptionFails = false;
  sf.advance(60s);
  sf.settle();
  EXPECT_EQ(script.count("start"), 0);
  EXPECT_EQ(status(), VpnStatus::disconnected);
}

TEST_F(HomeStartup, TheDeviceCheckTable) {
  struct Case {
    const char* what;
    Json answer;
    bool fails;
    std::optional<UiText> notice;
  };
  const std::vector<Case> cases = {
      {"allowed", Json{{"allowed", true}, {"deviceLimit", 3}}, false, std::nullopt},
      {"a limit of 3", Json{{"allowed", false}, {"deviceLimit", 3}}, false,
       UiText::of("deviceLimitExceededN", {{"limit", 3}})},
      {"a limit of 1", Json{{"allowed", false}, {"deviceLimit", 1}}, false,
       UiText::of("deviceLimitExceededN", {{"limit", 1}})},
      {"a limit of 0", Json{{"allowed", false}, {"deviceLimit", 0}}, false, UiText::of("errorDeviceLimitReached")},
      {"no limit", Json{{"allowed", false}}, false, UiText::of("errorDeviceLimitReached")},
      {"the check fails", Json::object(), true, std::nullopt},
  };
  signIn();
  sf.run(sf.settings().setAutoConnect(false));
  for (const auto& c : cases) {
    device = c.answer;
    deviceFails = c.fails;
    console.clear();
    openHome();
    EXPECT_EQ(shown().deviceLimit, c.notice) << c.what;
    EXPECT_EQ(c.fails, std::any_of(console.begin(), console.end(),
                                   [](const std::string& line) { return line.rfind("Device check failed: ", 0) == 0; }))
        << c.what;
    home->detach();
  }
}

TEST_F(HomeStartup, TheFourOperationsStartBeforeAnyIsAwaited) {
  signIn();
  deviceGate = std::make_shared<FakeBackend::Gate>();
  script.onStatus(Answer{Json{{"running", false}}, true});
  home = HomeController::create(homeParts());
  home->firstFrame();
  // The status answer and the device check are both held: the node list
  // and the subscription are asked for all the same.
  ASSERT_TRUE(sf.waitUntil([&] {
    return script.waiting() == 1 && sf.backend().count("POST", "/device/check") == 1 &&
           sf.backend().count("GET", "/nodes") == 1 && subscriptionReads() == 1;
  }));
  EXPECT_FALSE(
      said("_initApp: nodes loaded, considering autoConnect (isServiceRunning=false, autoConnect=true, "
           "currentNode=Frankfurt 1, subscriptionVerified=true, connectionBlocked=false)"));
  script.releaseStatus();
  deviceGate->open();
  ASSERT_TRUE(waitForStatus(VpnStatus::connected));
}

TEST_F(HomeStartup, ALateNotRunningAnswerLeavesTheNewTunnelAndItsProxyAlone) {
  signIn();
  // The status answer is held past the 5-s limit.
  script.onStatus(Answer{Json{{"running", false}}, true});
  home = HomeController::create(homeParts());
  home->firstFrame();
  ASSERT_TRUE(sf.waitUntil([&] { return script.waiting() == 1; }));
  sf.settle();
  sf.advance(HomeController::kStatusCheckLimit);
  // Counted as no tunnel: the automatic start connects and sets the proxy.
  ASSERT_TRUE(waitForStatus(VpnStatus::connected));
  ASSERT_TRUE(sf.waitUntil([&] { return httpProxy() == ProxySettings::Endpoint{"127.0.0.1", 39302}; }));
  // Then "not running" arrives for the check nobody waits for any more.
  script.releaseStatus();
  ASSERT_TRUE(sf.waitUntil([&] { return script.waiting() == 0; }));
  sf.settle();
  EXPECT_EQ(status(), VpnStatus::connected);
  EXPECT_EQ(httpProxy(), (ProxySettings::Endpoint{"127.0.0.1", 39302}));
  EXPECT_TRUE(service->isRunning());
  EXPECT_TRUE(service->isDegraded());
}

TEST_F(HomeStartup, APageThatWentAwayDuringStartUpChangesNothing) {
  signIn();
  script.onStatus(Answer{Json{{"running", true}, {"mode", "system-proxy"}}, true});
  home = HomeController::create(homeParts());
  home->firstFrame();
  ASSERT_TRUE(sf.waitUntil([&] { return script.waiting() == 1; }));
  home->detach();
  script.releaseStatus();
  sf.settle();
  // No adoption, no start, no tray change.
  EXPECT_EQ(status(), VpnStatus::disconnected);
  EXPECT_EQ(script.count("start"), 0);
  EXPECT_NE(native.tray.icon, TrayManager::kIconConnected);
  EXPECT_FALSE(said("_initApp: triggering autoConnect \u2192 toggleConnection()"));
}

}  // namespace
}  // namespace home_startup_itest
}  // namespace talpex::hometest
