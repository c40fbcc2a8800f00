// The settings hub's controller over the real backend client and tunnel
// bridge: the card across reloads, renewal through the hand-off and its
// fall-back, and the quit with a worker that answers and with none.
#include <gtest/gtest.h>

#include "app/ui/settings/settings_controller.h"
#include "tests/ui/settings/settings_fixture.h"
#include "testing/settings_peers.h"

namespace talpex::settingstest {
namespace {

class SettingsHubTest : public SettingsFixture {
 protected:
  void TearDown() override {
    if (hub) hub->detach();
    hub.reset();
    SettingsFixture::TearDown();
  }
  SettingsController& openHub() {
    hub = SettingsController::create(settingsParts());
    return *hub;
  }
  const TrafficCardView& card() { return hub->snapshot().get().card; }
  void answerToken(FakeBackend::Reply reply) {
    sf.backend().route("POST", "/auth/sso-token",
                       [reply](const FakeBackend::Request&, const FakeBackend::Params&) { return reply; });
  }
  void useFigures(const std::string& used, const std::string& limit) {
    subscription["usedTrafficBytes"] = used;
    subscription["trafficLimitBytes"] = limit;
  }

  std::shared_ptr<SettingsController> hub;
};

TEST_F(SettingsHubTest, TheCardKeepsItsFiguresThroughAReloadAndAFailedOne) {
  signIn();
  useFigures("536870912", "1073741824");
  sf.run(sf.container().subscription()->loadSubscription());
  // A reload held at the backend: the card shows what was read before.
  useFigures("1000000000", "1073741824");
  subscriptionGate = std::make_shared<FakeBackend::Gate>();
  openHub();
  sf.settle();
  EXPECT_EQ(sf.backend().count("GET", "/subscription"), 2);
  EXPECT_EQ(card().kind, TrafficCardView::Kind::usage);
  EXPECT_EQ(card().figure, "0.5");
  subscriptionGate->open();
  ASSERT_TRUE(sf.waitUntil([&] { return card().figure == "0.9"; }));
  EXPECT_EQ(card().barColor, 0xF59E0Bu);
  hub->detach();

  // A failed reload (three attempts): the figures stay.
  subscriptionGate.reset();
  subscriptionFails = true;
  openHub();
  sf.advance(10s);
  EXPECT_TRUE(sf.container().subscription()->lastLoadFailed());
  EXPECT_EQ(card().kind, TrafficCardView::Kind::usage);
  EXPECT_EQ(card().figure, "0.9");
  hub->detach();

  // Nothing held and the read fails: the empty card says so.
  sf.container().invalidateSubscription();
  openHub();
  EXPECT_EQ(card().kind, TrafficCardView::Kind::empty);
  EXPECT_FALSE(card().failed);
  sf.advance(10s);
  EXPECT_EQ(card().kind, TrafficCardView::Kind::empty);
  EXPECT_TRUE(card().failed);
}

TEST_F(SettingsHubTest, TheCardFollowsTheLocale) {
  signIn();
  useFigures("536870912", "1073741824");
  openHub();
  ASSERT_TRUE(sf.waitUntil([&] { return card().figure == "0.5"; }));
  sf.run(sf.container().locale()->setLocale("de"));
  EXPECT_EQ(card().figure, "0,5");
  EXPECT_NE(card().footer.find("30\u00A0Tage"), std::string::npos) << card().footer;
}

TEST_F(SettingsHubTest, EntriesAndTheCardOpenTheirPages) {
  signIn();
  openHub();
  hub->openGeneral();
  hub->openAccount();
  hub->tapCard();
  EXPECT_EQ(navigations, (std::vector<Navigation>{pushOf("generalSettings"), pushOf("account"), pushOf("account")}));
}

TEST_F(SettingsHubTest, RenewalGoesThroughTheHandOffOrFallsBackToThePricingPage) {
  signIn();
  openHub();
  answerToken(FakeBackend::envelope(200, "ok", Json{{"ssoToken", "t-1"}}));
  sf.run(SettingsControllerPeer::openRenew(*hub));
  answerToken(FakeBackend::envelope(403, "not allowed"));
  sf.run(SettingsControllerPeer::openRenew(*hub));
  EXPECT_EQ(native.urls.urls, (std::vector<std::string>{"https://site.test/sso?token=t-1&redirect=/pricing",
                                                        "https://site.test/pricing"}));
  EXPECT_EQ(std::count_if(console.begin(), console.end(),
                          [](const std::string& line) { return line.rfind("SSO token error: ", 0) == 0; }),
            1);
}

TEST_F(SettingsHubTest, QuitWhileConnectedStopsTheWorkerOnceAndEndsWithZero) {
  connectThroughHome();
  openHub();
  hub->quit();
  EXPECT_TRUE(hub->snapshot().get().quitConfirm);
  hub->cancelQuit();
  EXPECT_FALSE(hub->snapshot().get().quitConfirm);
  hub->quit();
  sf.run(SettingsControllerPeer::performQuit(*hub));
  EXPECT_EQ(stops(), 1);
  EXPECT_EQ(exits, std::vector<int>{0});
  // The confirmation stays up while the process ends; the tray is left alone.
  EXPECT_TRUE(hub->snapshot().get().quitConfirm);
}

TEST_F(SettingsHubTest, QuitWithTheWorkerAbsentStillEnds) {
  openQuietly();
  worker.reset();
  openHub();
  hub->quit();
  hub->confirmQuit();
  // The stop tries the absent socket for 15 s (on the steady clock, from
  // the exchange's own thread), then the quit goes on.
  bool ended = false;
  for (int i = 0; i < 3 && !ended; ++i) ended = sf.waitUntil([&] { return !exits.empty(); });
  ASSERT_TRUE(ended);
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_TRUE(std::any_of(console.begin(), console.end(), [](const std::string& line) {
    return line.rfind("Error calling stop service: ", 0) == 0;
  }));
}

}  // namespace
}  // namespace talpex::settingstest
