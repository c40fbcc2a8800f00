// The account settings' sign-out over the shell's real parts: the
// confirmation, the road's steps with the worker served and absent, and a
// preferences store that fails every write while the road runs.
#include "app/ui/account/account_settings_controller.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"
#include "app/core/utils/preferences_facility.h"
#include "tests/ui/shell/shell_fixture.h"

namespace account_settings_controller_test {

using talpex::AccountSettingsController;
using talpex::Navigation;
using talpex::RootNavigator;
using talpex::SignOutSteps;

class AccountSignOutTest : public talpex::shelltest::ShellFixture {
 protected:
  void TearDown() override {
    if (page) page->detach();
    talpex::spawn::setUncaughtHandler({});
    ShellFixture::TearDown();
  }
  AccountSettingsController& open() {
    if (!vpn) makeVpn();
    AccountSettingsController::Options o;
    o.executor = sf.io().get_executor();
    o.navigator = &navigator;
    o.steps = SignOutSteps::of(sf.container(), *vpn, *service);
    o.console = [this](const std::string& line) { console.push_back(line); };
    page = AccountSettingsController::create(std::move(o));
    return *page;
  }
  bool confirmShown() const { return page->snapshot().get().logoutConfirm; }
  std::optional<bool> autoLogin() {
    return sf.container().preferences()->getBool(talpex::AuthNotifier::autoLoginKey);
  }
  void signOut() {
    page->logout();
    ASSERT_TRUE(confirmShown());
    page->confirmLogout();
    page->confirmLogout();  // a second press while it runs starts nothing
    // An absent worker's socket is waited for in real time (15 s) before the stop gives up.
    for (int i = 0; i < 3 && navigations.empty(); ++i) sf.waitUntil([&] { return !navigations.empty(); });
    ASSERT_FALSE(navigations.empty());
    sf.settle();
  }
  std::vector<Navigation> loginAlone() const {
    return {Navigation{Navigation::Kind::replaceAll, RootNavigator::Pages::login, {}}};
  }

  std::shared_ptr<AccountSettingsController> page;
};

TEST_F(AccountSignOutTest, TheConfirmationComesAndGoesAndTheEntriesPushTheirPages) {
  open();
  page->confirmLogout();  // nothing to confirm yet
  page->logout();
  EXPECT_TRUE(confirmShown());
  page->cancelLogout();
  EXPECT_FALSE(confirmShown());
  page->openChangePassword();
  page->openChangeEmail();
  page->openDevices();
  EXPECT_EQ(navigations, (std::vector<Navigation>{{Navigation::Kind::push, RootNavigator::Pages::changePassword, {}},
                                                  {Navigation::Kind::push, RootNavigator::Pages::changeEmail, {}},
                                                  {Navigation::Kind::push, RootNavigator::Pages::devices, {}}}));
}

TEST_F(AccountSignOutTest, SignsOutThroughTheWorkersStopToTheSignInPageAlone) {
  serveWorker();
  signIn();
  sf.run(sf.container().preferences()->setBool(talpex::AuthNotifier::autoLoginKey, true));
  open();
  signOut();
  EXPECT_EQ(worker->requests(), std::vector<std::string>{R"({"cmd":"stop"})"});
  EXPECT_FALSE(signedIn());
  EXPECT_FALSE(sf.storedToken());
  EXPECT_EQ(autoLogin(), false);
  EXPECT_FALSE(sf.container().subscription()->state().get().value().has_value());
  EXPECT_EQ(navigations, loginAlone());
  EXPECT_TRUE(confirmShown()) << "the card stays until the sign-in page replaces the page";
}

TEST_F(AccountSignOutTest, WithTheWorkerAbsentTheStopsDebugLineComesAndTheRoadGoesOn) {
  signIn();
  open();
  signOut();
  EXPECT_TRUE(std::any_of(console.begin(), console.end(), [](const std::string& line) {
    return line.rfind("Error calling stop service: ", 0) == 0;
  })) << "the stop's failure is written";
  EXPECT_FALSE(signedIn());
  EXPECT_FALSE(sf.storedToken());
  EXPECT_EQ(navigations, loginAlone());
}

TEST_F(AccountSignOutTest, APageGoneMeanwhileSignsOutWithoutNavigating) {
  serveWorker();
  signIn();
  open();
  page->logout();
  page->confirmLogout();
  page->detach();
  ASSERT_TRUE(sf.waitUntil([&] { return !signedIn(); }));
  sf.settle();
  EXPECT_TRUE(navigations.empty());
}

TEST_F(AccountSignOutTest, APreferencesStoreThatFailsEveryWriteStillEndsSignedOut) {
  serveWorker();
  signIn();
  open();
  // The store is open; from now on every write fails: its file's place is a
  // folder, which no written file can be renamed onto.
  const auto file = talpex::preferences_facility::file();
  std::filesystem::remove(file);
  std::filesystem::create_directories(file / "keep");
  std::vector<std::string> uncaught;
  talpex::spawn::setUncaughtHandler(
      [&](std::exception_ptr e) { uncaught.push_back(talpex::errors::describe(e)); });
  signOut();
  EXPECT_FALSE(sf.storedToken()) << "the token file is gone";
  EXPECT_FALSE(signedIn()) << "no token, so not signed in";
  EXPECT_EQ(navigations, loginAlone());
  // The tunnel's account state and auto_login could not be written.
  EXPECT_EQ(uncaught.size(), 2u);
  std::filesystem::remove_all(file);
}

}  // namespace account_settings_controller_test
