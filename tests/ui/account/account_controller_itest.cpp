// The account hub's controller: the address that follows the sign-in state,
// the loads of its first frame, renewal through the hand-off, its entries.
#include "app/ui/account/account_controller.h"

#include <gtest/gtest.h>

#include "tests/ui/account/account_fixture.h"

namespace account_controller_test {

using talpex::AccountController;
using talpex::AccountSnapshot;
using talpex::Json;
using talpex::Navigation;
using talpex::RootNavigator;
using talpex::accounttest::Backend;

class AccountHubTest : public talpex::accounttest::AccountFixture {
 protected:
  // The hub is detached before the base class settles the remaining work, so that work finds it
  // already detached. A test that never called open() has no hub.
  void TearDown() override {
    if (hub) hub->detach();
    AccountFixture::TearDown();
  }
  // Call this before shown(), which reads through hub. The controller gets plain pointers to the
  // fixture's container, navigator and launcher, and its console lines land where said() looks for
  // them.
  AccountController& open() {
    talpex::ScreenParts o;
    o.state = &sf.container();
    o.navigator = &navigator;
    o.urls = &launcher;
    o.siteUrl = "https://site.test";
    o.console = [this](const std::string& line) { console.push_back(line); };
    hub = AccountController::create(std::move(o));
    return *hub;
  }
  std::string shown() const { return hub->snapshot().get().email; }
  void answerToken(Backend::Reply reply) {
    sf.backend().route("POST", "/auth/sso-token",
                       [reply](const Backend::Request&, const Backend::Params&) { return reply; });
  }

  // As a member of the derived class it is released before the fixture's members that it points
  // to.
  std::shared_ptr<AccountController> hub;
};

TEST_F(AccountHubTest, ShowsDashesUntilTheHeldProfileArrivesThenTheAddress) {
  // The gate has to be set before signIn(): the /me route looks at it when the request comes in.
  profileGate = std::make_shared<Backend::Gate>();
  signIn();  // the background check's /me is held
  open().firstFrame();
  sf.settle();
  EXPECT_EQ(shown(), AccountSnapshot::kNoAddress);
  // The first frame reloads the subscription.
  EXPECT_TRUE(sf.waitUntil([&] { return requests("GET", "/subscription") == 1; }));

  profileGate->open();
  ASSERT_TRUE(sf.waitUntil([&] { return shown() == "ann@example.com"; }));

  // It follows the sign-in state: signed out, no address again.
  sf.run(sf.container().auth()->logout());
  EXPECT_EQ(shown(), AccountSnapshot::kNoAddress);
}

TEST_F(AccountHubTest, AKnownProfileIsShownAtOnceAndAskedForNoMore) {
  signIn();
  // Waiting for the profile lets the background check's own /me be counted in `before`; arriving
  // later, it would look like a request from the hub.
  ASSERT_TRUE(sf.waitUntil([&] { return sf.container().auth()->state().get().profile().has_value(); }));
  const int before = requests("GET", "/me");
  open().firstFrame();
  hub->firstFrame();  // once only
  sf.settle();
  EXPECT_EQ(shown(), "ann@example.com");
  EXPECT_EQ(requests("GET", "/me"), before);
  // One request after two calls of firstFrame() shows that the second call loads nothing.
  EXPECT_EQ(requests("GET", "/subscription"), 1);
}

TEST_F(AccountHubTest, RenewOpensTheHandOffOrThePricingPageWhenTheTokenIsRefused) {
  signIn();
  open();
  answerToken(Backend::envelope(200, "ok", Json{{"ssoToken", "t-1"}}));
  sf.run(hub->openPricing());
  // The second answer takes the place of the first for the same path. With a 403 there is no
  // token, so the plain pricing address is opened instead.
  answerToken(Backend::error(403, "FORBIDDEN", "no token for you"));
  sf.run(hub->openPricing());
  ASSERT_EQ(launcher.urls.size(), 2u);
  EXPECT_EQ(launcher.urls[0], "https://site.test/sso?token=t-1&redirect=/pricing");
  EXPECT_EQ(launcher.urls[1], "https://site.test/pricing");
  EXPECT_TRUE(said("SSO token error: "));
  // Two requests for two openings: the first token is not kept for the second.
  EXPECT_EQ(requests("POST", "/auth/sso-token"), 2);
}

TEST_F(AccountHubTest, EntriesPushTheirPagesOnlyWhileShown) {
  signIn();
  open();
  hub->openAccountSettings();
  hub->openReferral();
  hub->openAbout();
  hub->detach();
  // After detach() neither call may leave a trace: three pushes stay recorded, not four, and no
  // address is opened.
  hub->openAbout();
  hub->renew();
  // Settling first gives work wrongly started by the last two calls the chance to show up in the
  // checks.
  sf.settle();
  EXPECT_EQ(navigations, (std::vector<Navigation>{{Navigation::Kind::push, RootNavigator::Pages::accountSettings, {}},
                                                  {Navigation::Kind::push, RootNavigator::Pages::referral, {}},
                                                  {Navigation::Kind::push, RootNavigator::Pages::about, {}}}));
  EXPECT_TRUE(launcher.urls.empty());
}

}  // namespace account_controller_test
