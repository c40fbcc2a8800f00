// The shell's state against real parts: the tray and its menu, the window's
// and the tray's events, the heartbeat, the hooks it lends, the
// device-revoked road and the forced exit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include "app/core/runtime/errors.h"
#include "app/core/utils/platform_flags.h"
#include "app/features/update/data/update_service.h"
#include "app/platform/platform.h"
#include "testing/child_process.h"
#include "testing/failing_preferences.h"
#include "tests/ui/shell/shell_fixture.h"

namespace talpex::shelltest {
namespace my_app_state_itest {
namespace {

using namespace std::chrono_literals;
using Kind = TrayEvent::Kind;

using MyAppStateTest = ShellFixture;

TEST_F(MyAppStateTest, TheTrayStartsOffWithItsTipAndATwoItemMenu) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<AppLocalizations>()> texts;
    std::string show;
    std::string exit;
  };
  const std::vector<Case> cases{
      {"the locale in effect", {}, "Show Talpex", "Exit"},
      {"German",
       [] {
         return app_localizations::lookupAppLocalizations(Locale{"de", "", ""});
       },
       app_localizations::lookupAppLocalizations(Locale{"de", "", ""})->trayShowWindow(),
       app_localizations::lookupAppLocalizations(Locale{"de", "", ""})->trayExit()},
      {"no table", [] { return std::unique_ptr<AppLocalizations>(); }, "Show Window", "Exit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    native.tray.calls.clear();
    auto p = parts();
    if (c.texts) p.texts = c.texts;
    if (shell) shell->dispose();
    startShell(std::move(p));
    EXPECT_EQ(native.tray.calls, (std::vector<std::string>{"setIcon", "setToolTip", "setContextMenu"}));
    EXPECT_EQ(native.tray.icon, TrayManager::kIconDisconnected);
    EXPECT_EQ(native.tray.toolTip, "Talpex");
    ASSERT_EQ(native.tray.menu.size(), 3u);
    EXPECT_EQ(native.tray.menu[0], (TrayMenuItem{TrayMenuItem::Kind::normal, "show_window", c.show, true}));
    EXPECT_EQ(native.tray.menu[1].kind, TrayMenuItem::Kind::separator);
    EXPECT_FALSE(native.tray.menu[1].enabled);
    EXPECT_EQ(native.tray.menu[2], (TrayMenuItem{TrayMenuItem::Kind::normal, "exit_app", c.exit, true}));
  }
  EXPECT_NE(cases[1].show, "Show Window");
}

TEST_F(MyAppStateTest, TrayAndWindowEventsShowHideAndOpenTheMenu) {
  startShell();
  auto& window = native.window;
  native.tray.raise({Kind::mouseDown});
  sf.settle();
  EXPECT_TRUE(window.visible && window.focused);

  window.raise(WindowEvent::Kind::close);
  sf.settle();
  EXPECT_FALSE(window.visible);

  // A right press opens the menu and leaves the window where it is.
  native.tray.raise({Kind::rightMouseDown});
  sf.settle();
  EXPECT_EQ(native.tray.popUps, 1);
  EXPECT_FALSE(window.visible);

  // Releases and unknown items do nothing.
  const auto shows = window.count("show");
  native.tray.raise({Kind::mouseUp});
  native.tray.raise({Kind::rightMouseUp});
  native.tray.raise({Kind::menuItemClick, 999});
  sf.settle();
  EXPECT_EQ(window.count("show"), shows);

  ASSERT_TRUE(native.tray.click("show_window"));
  sf.settle();
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(window.count("focus"), 2);
  EXPECT_TRUE(exits.empty());
}

// Without a tray nothing would be left to bring a hidden window back: close
// sends it to the taskbar until a tray host comes.
TEST_F(MyAppStateTest, WithoutATrayCloseMinimisesUntilATrayComes) {
  startShell();
  auto& window = native.window;
  native.tray.raise({Kind::mouseDown});
  sf.settle();
  ASSERT_TRUE(window.visible);

  // A process-wide value: back to the program's default whatever happens here.
  struct TrayBack {
    ~TrayBack() { LinuxTrayProbe::setAvailable(true); }
  } trayBack;
  LinuxTrayProbe::setAvailable(false);
  window.raise(WindowEvent::Kind::close);
  sf.settle();
  EXPECT_TRUE(window.minimized);
  EXPECT_EQ(window.count("hide"), 0);

  LinuxTrayProbe::setAvailable(true);
  window.raise(WindowEvent::Kind::close);
  sf.settle();
  EXPECT_FALSE(window.visible);
  EXPECT_EQ(window.count("hide"), 1);
  EXPECT_EQ(window.count("minimize"), 1);
}

TEST_F(MyAppStateTest, TheHeartbeatAsksForTheProfileEvery150SecondsAndOnFocusOnlyWhileSignedIn) {
  startShell();
  native.window.raise(WindowEvent::Kind::focus);
  sf.advance(151s);
  EXPECT_EQ(profileRequests(), 0) << "signed out: no request";

  signIn();
  // The restored token's background check answers on the backend's own
  // thread: wait for it rather than for a quiet loop, or it may land after
  // the count below is taken.
  ASSERT_TRUE(sf.waitUntil([&] { return sf.container().auth()->state().get().profile().has_value(); }));
  const int afterSignIn = profileRequests();
  // The backend counts a request when it arrives; its answer is read back
  // later. Virtual time must not jump while one is out, or the client's own
  // timeouts end it and the next beat waits on a retry's (virtual) delay.
  const auto reaches = [&](int n) {
    const bool reached = sf.waitUntil([&] { return profileRequests() == n; });
    sf.settle();
    return reached;
  };
  sf.advance(150s);
  ASSERT_TRUE(reaches(afterSignIn + 1));
  native.window.raise(WindowEvent::Kind::focus);
  ASSERT_TRUE(reaches(afterSignIn + 2));
  sf.advance(150s);
  ASSERT_TRUE(reaches(afterSignIn + 3));
  sf.settle();
  EXPECT_EQ(profileRequests(), afterSignIn + 3) << "one request per beat and per focus";
}

TEST_F(MyAppStateTest, ItLendsItsHooksAndTakesBackThoseThatMayNotOutliveIt) {
  startShell();
  ASSERT_TRUE(UpdateService::isVpnConnected);
  ASSERT_TRUE(UpdateService::beforeExit);
  EXPECT_FALSE(UpdateService::isVpnConnected());
  EXPECT_FALSE(shell->isVpnConnected());
  // The before-exit hook completes without failing (nothing to report).
  sf.run(UpdateService::beforeExit());

  shell->dispose();
  EXPECT_FALSE(UpdateService::isVpnConnected);
  EXPECT_TRUE(UpdateService::beforeExit) << "kept: the updater may still run after the shell";

  // The backend client no longer reports a removed device to this shell.
  signIn();
  sf.settle();
  sf.backend().revokeDevice(sf.backend().requests().back().header("X-HWID").value_or(""));
  try {
    sf.run(sf.container().authRepository()->fetchProfile());
  } catch (...) {
  }
  sf.settle();
  EXPECT_FALSE(shell->isRevoking());
  EXPECT_TRUE(navigations.empty());
}

class RevokeTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    serveWorker();
  }
  std::string hwid() {
    for (const auto& r : sf.backend().requests()) {
      if (auto h = r.header("X-HWID")) return *h;
    }
    return {};
  }
  // Signed in, then the backend removes this device: the next heartbeat hears it.
  void revokeAndBeat() {
    signIn();
    sf.settle();
    sf.backend().revokeDevice(hwid());
    sf.run(shell->heartbeatProbe());
  }
  std::vector<Navigation> loginWith(const std::string& message) {
    return {Navigation{Navigation::Kind::replaceAll, "login", {{"message", message}}}};
  }
};

TEST_F(RevokeTest, ARemovedDeviceIsSignedOutAndLeftOnTheSignInPageWithTheMessage) {
  startShell();
  revokeAndBeat();
  ASSERT_TRUE(sf.waitUntil([&] { return !shell->isRevoking() && !navigations.empty(); }));
  EXPECT_FALSE(signedIn());
  EXPECT_FALSE(sf.storedToken());
  EXPECT_EQ(navigations, loginWith("This device has been removed. Please sign in again."));
  EXPECT_EQ(worker->requests(), std::vector<std::string>{R"({"cmd":"stop"})"});
}

TEST_F(RevokeTest, TheMessageIsInTheLanguageInEffectAndTheLiteralWithoutANavigator) {
  auto p = parts();
  p.texts = [] { return app_localizations::lookupAppLocalizations(Locale{"de", "", ""}); };
  startShell(std::move(p));
  revokeAndBeat();
  ASSERT_TRUE(sf.waitUntil([&] { return !navigations.empty(); }));
  EXPECT_EQ(navigations,
            loginWith(app_localizations::lookupAppLocalizations(Locale{"de", "", ""})->errorDeviceRevoked()));

  // No navigator yet: the road runs, with nowhere to show the page.
  navigations.clear();
  navigator.detach();
  revokeAndBeat();
  ASSERT_TRUE(sf.waitUntil([&] { return !shell->isRevoking(); }));
  EXPECT_FALSE(signedIn());
  EXPECT_TRUE(navigations.empty());
}

TEST_F(RevokeTest, ASecondReportWhileTheRoadRunsAndOneWhileSignedOutDoNothing) {
  startShell();
  shell->handleDeviceRevoked();
  EXPECT_FALSE(shell->isRevoking()) << "signed out: the guard is not even set";

  signIn();
  shell->handleDeviceRevoked();
  EXPECT_TRUE(shell->isRevoking());
  shell->handleDeviceRevoked();
  ASSERT_TRUE(sf.waitUntil([&] { return !shell->isRevoking(); }));
  EXPECT_EQ(navigations.size(), 1u);

  // After a new sign-in the road runs again.
  signIn();
  shell->handleDeviceRevoked();
  ASSERT_TRUE(sf.waitUntil([&] { return !shell->isRevoking(); }));
  EXPECT_EQ(navigations.size(), 2u);
}

TEST_F(RevokeTest, AFailingStepDoesNotKeepTheRevokedDeviceSignedIn) {
  // The tunnel's settings store fails every write: clearing the account
  // state fails, and the road goes on to the sign-out.
  LaunchAtStartup launch{sf.dir() / "autostart-failing"};
  SettingsService failing{[] { return std::make_shared<testkit::FailingPreferences>(); },
                          std::make_shared<LinuxDataProtection>(sf.dir() / "keys" / "failing.key"), launch};
  sf.run(failing.init());
  makeVpn(&failing);
  std::vector<std::string> uncaught;
  spawn::setUncaughtHandler([&](std::exception_ptr e) { uncaught.push_back(errors::describe(e)); });
  startShell();
  revokeAndBeat();
  ASSERT_TRUE(sf.waitUntil([&] { return !shell->isRevoking() && !navigations.empty(); }));
  spawn::setUncaughtHandler({});
  EXPECT_FALSE(signedIn());
  EXPECT_FALSE(sf.storedToken());
  EXPECT_EQ(navigations, loginWith("This device has been removed. Please sign in again."));
  EXPECT_EQ(uncaught, std::vector<std::string>{"Exception: disk full"});
}

class ForcedExitTest : public ShellFixture {
 protected:
  void exitWith(std::unique_ptr<testkit::ScriptedWorker> scripted) {
    worker = std::move(scripted);
    startShell();
    native.window.visible = true;
    ASSERT_TRUE(native.tray.click("exit_app"));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(sf.waitUntil([&] { return !exits.empty(); }));
    tookReal = std::chrono::steady_clock::now() - started;
  }
  std::chrono::steady_clock::duration tookReal{};
};

TEST_F(ForcedExitTest, EverythingIsPutBackAndTheProcessEndsWithZeroWhateverTheWorkerDoes) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<testkit::ScriptedWorker>(const std::string&)> worker;
    std::string stopFailure;  // empty: the stop went through
  };
  const std::vector<Case> cases{
      {"answering",
       [](const std::string& s) {
         return std::make_unique<testkit::ScriptedWorker>(s, testkit::ScriptedWorker::replyWith(Json::object()));
       },
       ""},
      {"absent", [](const std::string&) { return nullptr; }, "exit: stop failed: "},
      {"silent",
       [](const std::string& s) {
         return std::make_unique<testkit::ScriptedWorker>(s, testkit::ScriptedWorker::silent());
       },
       "exit: stop failed: Exception: Pipe response timed out"},
      {"erring",
       [](const std::string& s) {
         return std::make_unique<testkit::ScriptedWorker>(s, testkit::ScriptedWorker::replyWith({{"error", "busy"}}));
       },
       "exit: stop failed: Exception: Service error: busy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exits.clear();
    logged.clear();
    console.clear();
    if (shell) shell->dispose();
    exitWith(c.worker(socket));
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_FALSE(native.window.visible);
    EXPECT_FALSE(native.tray.shown());
    EXPECT_TRUE(wasSaid("App closing, stopping VPN via service..."));
    ASSERT_GE(logged.size(), 2u);
    EXPECT_EQ(logged.front(), "exit: stopping VPN and restoring proxy");
    EXPECT_EQ(logged.back(), "exit: bye");
    if (c.stopFailure.empty()) {
      EXPECT_EQ(logged.size(), 2u);
    } else {
      ASSERT_EQ(logged.size(), 3u);
      EXPECT_EQ(logged[1].rfind(c.stopFailure, 0), 0u) << logged[1];
      EXPECT_TRUE(std::any_of(console.begin(), console.end(), [](const std::string& l) {
        return l.rfind("Error stopping VPN via service or timeout: ", 0) == 0;
      }));
    }
    EXPECT_LT(tookReal, 8s);
    if (worker) {
      EXPECT_EQ(worker->requests(), std::vector<std::string>{R"({"cmd":"stop"})"});
    }
    worker.reset();
  }
}

TEST_F(ForcedExitTest, TheProcessEndsWithZeroAndNothingIsKilled) {
  // A process that happens to carry the core's name is left alone.
  testkit::ChildProcess bystander({"/bin/bash", "-c", "exec -a xray sleep 60"}, sf.dir().file("bystander.log"));
  // The child runs this test anew, alone, so no other thread of this one is
  // lost to a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto p = parts();
        p.exit = [](int code) { platform::exitNow(code); };
        startShell(std::move(p));
        native.tray.click("exit_app");
        sf.waitUntil([] { return false; });
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(bystander.running());
  bystander.stop();
}

}  // namespace
}  // namespace my_app_state_itest
}  // namespace talpex::shelltest
