// The account's sign-out with the tunnel up, over the home screen's real
// parts (the bridge over a scripted worker, the desktop proxy on GSettings'
// memory backend): one stop, the user's proxy back, the sign-in state and
// the subscription dropped, then the sign-in page alone.
#include <gtest/gtest.h>

#include "app/ui/account/account_settings_controller.h"
#include "tests/ui/home/home_fixture.h"

namespace account_sign_out_connected_test {

using talpex::AccountSettingsController;
using talpex::HomeControllerPeer;
using talpex::Json;
using talpex::Navigation;
using talpex::RootNavigator;
using talpex::SignOutSteps;
using talpex::VpnStatus;
using Answer = talpex::testkit::GatedWorkerScript::Answer;

class AccountSignOutConnectedTest : public talpex::hometest::HomeFixture {};

TEST_F(AccountSignOutConnectedTest, StopsTheTunnelOnceGivesTheProxyBackAndLeavesTheSignInPageAlone) {
  signIn();
  sf.run(sf.settings().setAutoConnect(false));
  openHome();
  sf.run(HomeControllerPeer::onToggleConnection(*home));
  ASSERT_EQ(status(), VpnStatus::connected);
  script.onStatus(Answer{Json{{"running", true}, {"mode", "system-proxy"}}, false});
  sf.settle();
  ASSERT_TRUE(httpProxy()) << "ours while connected";
  sf.run(sf.container().preferences()->setBool(talpex::AuthNotifier::autoLoginKey, true));
  home->detach();
  navigations.clear();

  AccountSettingsController::Options o;
  o.executor = sf.io().get_executor();
  o.navigator = &navigator;
  o.steps = SignOutSteps::of(sf.container(), *vpn, *service);
  o.console = [this](const std::string& line) { console.push_back(line); };
  auto page = AccountSettingsController::create(std::move(o));
  page->logout();
  sf.run(page->performLogout());
  sf.settle();

  EXPECT_EQ(script.count("stop"), 1);
  EXPECT_FALSE(httpProxy()) << "the user's own proxy (none) is back";
  EXPECT_EQ(sf.container().preferences()->getBool(talpex::AuthNotifier::autoLoginKey), false);
  EXPECT_FALSE(sf.storedToken());
  EXPECT_FALSE(signedIn());
  EXPECT_FALSE(sf.container().subscription()->state().get().value().has_value());
  EXPECT_EQ(navigations, (std::vector<Navigation>{{Navigation::Kind::replaceAll, RootNavigator::Pages::login, {}}}));
  page->detach();
}

}  // namespace account_sign_out_connected_test
