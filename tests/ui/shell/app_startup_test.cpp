// The start-up sequence: its order (steps and window calls in one journal),
// a window that becomes ready late or whose options call fails, the three
// guarded blocks that log and go on, a corrupt preferences file, and a
// window that cannot be managed.
#include "app/ui/shell/app_startup.h"

#include <gtest/gtest.h>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"
#include "app/core/utils/preferences_facility.h"
#include "app/core/utils/prefs_guard.h"
#include "app/core/utils/settings_service.h"
#include "app/core/utils/ui_log.h"
#include "app/platform/linux/launch_at_startup.h"
#include "app/platform/linux/linux_data_protection.h"
#include "testing/fake_window_manager.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

namespace talpex {
namespace app_startup_test {
namespace {

using Steps = AppStartup::Steps;

// Runs the real start-up sequence on steps that merely record and on a fake window. Steps and
// window calls go into one journal, which is what makes their order relative to each other
// checkable.
class AppStartupTest : public ::testing::Test {
 protected:
  AppStartupTest() {
    window.onCall = [this](const std::string& call) { journal.push_back("window." + call); };
  }

  // Every step records its name; none does anything else.
  Steps recordingSteps() {
    // Gives a full set of steps, of which a test replaces the ones it is about. The functions
    // write to the fixture, so they must not be called after it is gone.
    Steps s;
    s.installUncaughtHandler = [this] { step("uncaught"); };
    s.installTrustedRoots = [this](auto) -> Task<void> { return note("roots"); };
    s.version = [this] {
      step("version");
      return std::string("1.0.0+1");
    };
    s.registerLaunchAtStartup = [this] { step("launchAtStartup"); };
    // Written out as a coroutine because it has to return a value, which note() cannot. Such a
    // lambda reads its captures from the function object, which must therefore live until the
    // coroutine ends; the AppStartup holds it meanwhile.
    s.ensurePrefsReadable = [this]() -> Task<bool> {
      step("prefs");
      co_return false;
    };
    s.initSettings = [this] { return note("settings"); };
    s.initSecret = [this] { return note("secret"); };
    s.selfHeal = [this] { return note("selfHeal"); };
    s.startApplication = [this] { step("app"); };
    // Records the code and returns, where a real exit would not come back. The sequence must
    // therefore stop by itself after calling it, and the test can see whether it does.
    s.exit = [this](int code) { exits.push_back(code); };
    return s;
  }
  void step(std::string name) {
    done.push_back(name);
    journal.push_back(std::move(name));
  }
  // Takes the name by value, so that the coroutine's frame owns it; a reference could dangle by
  // the time the body runs.
  Task<void> note(std::string name) {
    step(std::move(name));
    co_return;
  }
  // Runs the sequence to its end and then whatever it left on the context, such as showing the
  // window. An io_context that ran out of work stays stopped, and without restart() the second
  // run() would return at once.
  void run(Steps steps) {
    AppStartup startup(io.get_executor(), window, std::move(steps),
                       [this](std::string_view line) { logged.emplace_back(line); });
    testkit::runTask(io, startup.run());
    io.restart();
    io.run();
  }
  bool shownAndFocused() const { return window.visible && window.focused; }

  asio::io_context io;
  // Declared after io, whose executor it takes, and so destroyed before it.
  testkit::FakeWindowManager window{io.get_executor()};
  std::vector<std::string> done;
  // The steps and the window's calls ("window." + name) as they came.
  std::vector<std::string> journal;
  std::vector<std::string> logged;
  std::vector<int> exits;
};

TEST_F(AppStartupTest, StepsRunInOrderAndTheReadyWindowIsFramedShownAndFocused) {
  run(recordingSteps());
  // The steps alone first, then the window's calls alone; the journal below then checks how the
  // two interleave. A failure thus shows which side changed its order.
  EXPECT_EQ(done, (std::vector<std::string>{"uncaught", "roots", "version", "launchAtStartup", "prefs", "settings",
                                            "secret", "selfHeal", "app"}));
  EXPECT_EQ(window.calls, (std::vector<std::string>{"ensureInitialized", "waitUntilReadyToShow", "setAsFrameless",
                                                    "setHasShadow", "setPreventClose", "show", "focus"}));
  // The window is prepared after the certificates and before the version
  // line; its options are handed over after the self-heal has started and
  // before the application starts.
  EXPECT_EQ(journal, (std::vector<std::string>{"uncaught", "roots", "window.ensureInitialized", "version",
                                               "launchAtStartup", "prefs", "settings", "secret", "selfHeal",
                                               "window.waitUntilReadyToShow", "window.setAsFrameless",
                                               "window.setHasShadow", "window.setPreventClose", "window.show",
                                               "window.focus", "app"}));
  EXPECT_EQ(logged, std::vector<std::string>{"app start: v1.0.0+1"});
  ASSERT_TRUE(window.options);
  EXPECT_EQ(*window.options, AppStartup::windowOptions());
  EXPECT_EQ(window.options->width, 350);
  EXPECT_EQ(window.options->height, 440);
  EXPECT_EQ(window.options->title, "Talpex");
  EXPECT_EQ(window.options->titleBarStyle, WindowOptions::TitleBarStyle::hidden);
  EXPECT_TRUE(window.options->center && window.options->transparentBackground && !window.options->skipTaskbar);
  EXPECT_TRUE(window.frameless && !window.hasShadow && window.preventClose && shownAndFocused());
  EXPECT_TRUE(exits.empty());
}

// Start-up does not wait for the window: the application starts while it
// is not ready, and once it is, it takes the options and is framed, shown
// and focused, in that order.
TEST_F(AppStartupTest, AWindowReadyLateIsShownAfterTheApplicationStarted) {
  // Makes the fake hold back the ready signal, so that run() comes back with the window still
  // waiting.
  window.readyAtOnce = false;
  run(recordingSteps());
  EXPECT_EQ(done.back(), "app");
  EXPECT_FALSE(window.options);
  EXPECT_FALSE(window.visible);
  EXPECT_EQ(journal.back(), "app");

  // Set by hand so that the check below means something: a window that was never maximized would
  // pass it anyway.
  window.maximized = true;
  ASSERT_TRUE(window.makeReady());
  // Continues what was left waiting. The AppStartup object was local to run() and is gone by now,
  // so the rest of the window's setting up must not depend on it.
  io.restart();
  io.run();
  ASSERT_TRUE(window.options);
  EXPECT_EQ(*window.options, AppStartup::windowOptions());
  EXPECT_FALSE(window.maximized);
  EXPECT_TRUE(window.frameless && !window.hasShadow && window.preventClose && shownAndFocused());
  // Starts one past "app". The waitUntilReadyToShow call is not in this part, because it was made
  // before the application started and only its effects come late.
  const std::vector<std::string> afterApp(std::find(journal.begin(), journal.end(), "app") + 1, journal.end());
  EXPECT_EQ(afterApp, (std::vector<std::string>{"window.setAsFrameless", "window.setHasShadow",
                                                "window.setPreventClose", "window.show", "window.focus"}));
}

// The window gone just after it was prepared: its failure reaches the
// uncaught handler and the application starts all the same.
TEST_F(AppStartupTest, AFailingWindowOptionsCallStillStartsTheApplication) {
  std::vector<std::string> uncaught;
  // The handler is global and refers to the local vector, so it is taken out again right after the
  // run. The recorded "uncaught" step does not install a handler, which leaves this one in place
  // during start-up.
  spawn::setUncaughtHandler([&](std::exception_ptr e) { uncaught.push_back(errors::describe(e)); });
  window.failures["waitUntilReadyToShow"] = std::make_exception_ptr(StateError("window gone"));
  run(recordingSteps());
  spawn::setUncaughtHandler({});
  EXPECT_EQ(done.back(), "app");
  // The prefix comes from the error's type: a StateError is described with "Bad state: ", a plain
  // Error with "Exception: ".
  EXPECT_EQ(uncaught, std::vector<std::string>{"Bad state: window gone"});
  EXPECT_FALSE(window.visible);
  EXPECT_TRUE(exits.empty());
}

TEST_F(AppStartupTest, EachGuardedBlockLogsItsFailureAndStartUpGoesOn) {
  struct Case {
    const char* name;
    std::function<void(Steps&)> breakIt;
    std::string line;
  };
  // Version and registration share one guarded block and so one message; a failing version also
  // keeps the registration from being tried. The cases fail both by throwing from a plain function
  // and from within a coroutine.
  const std::vector<Case> cases{
      {"certificates", [](Steps& s) { s.installTrustedRoots = [](auto) -> Task<void> { throw Error("no bundle"); }; },
       "startup: TrustedRoots.install failed: Exception: no bundle"},
      {"version", [](Steps& s) { s.version = []() -> std::string { throw Error("no version"); }; },
       "startup: package info / launch-at-startup failed: Exception: no version"},
      {"registration", [](Steps& s) { s.registerLaunchAtStartup = [] { throw StateError("no path"); }; },
       "startup: package info / launch-at-startup failed: Bad state: no path"},
      {"settings", [](Steps& s) { s.initSettings = []() -> Task<void> { throw Error("unreadable"); }; },
       "startup: settings init failed: Exception: unreadable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is shared by the cases. Without clearing, the "app" entry and the shown window
    // of the case before would let a broken one pass. The exit codes are not cleared, as they must
    // stay empty throughout.
    done.clear();
    journal.clear();
    logged.clear();
    window.calls.clear();
    window.visible = window.focused = false;
    Steps steps = recordingSteps();
    c.breakIt(steps);
    run(std::move(steps));
    // Searched for, not compared as a whole, because the ordinary start line is logged as well
    // when the version can be read.
    EXPECT_NE(std::find(logged.begin(), logged.end(), c.line), logged.end());
    EXPECT_EQ(done.back(), "app");
    EXPECT_TRUE(shownAndFocused());
    EXPECT_TRUE(exits.empty());
  }
}

// The one failure here that ends start-up. The version line is missing from the log, since the
// window is prepared before the version is read.
TEST_F(AppStartupTest, AWindowThatCannotBeManagedEndsTheProcessWithOne) {
  window.failures["ensureInitialized"] = std::make_exception_ptr(Error("no display"));
  run(recordingSteps());
  EXPECT_EQ(logged, std::vector<std::string>{"startup: window management failed: Exception: no display"});
  EXPECT_EQ(exits, std::vector<int>{1});
  // Nothing after it ran: no settings, no window shown, no application.
  EXPECT_EQ(done, (std::vector<std::string>{"uncaught", "roots"}));
  EXPECT_FALSE(window.visible);
}

TEST_F(AppStartupTest, ACorruptPreferencesFileStillReachesTheWindow) {
  testkit::TempDir dir{"talpex-startup"};
  // Points the global preferences at the temporary directory. This has to come before file() is
  // asked for its path below; the directory is declared first and so outlives all that uses it.
  preferences_facility::configure(dir / "support");
  std::filesystem::create_directories(dir / "support");
  // The doubled comma and the missing brace make this invalid JSON, while its beginning looks like
  // a normal file.
  testkit::writeFile(preferences_facility::file(), "{\"theme\": \"light\",, broken");
  UiLog::configure({dir / "log"}, Clock::system());
  LaunchAtStartup launch{dir / "autostart"};
  SettingsService settings{[] { return preferences_facility::instance(); },
                           std::make_shared<LinuxDataProtection>(dir / "keys" / "user.key"), launch};

  Steps steps = recordingSteps();
  // Two steps are replaced with the real ones and the rest still only record. The check must run
  // before the settings are read, the order that the sequence itself provides.
  steps.ensurePrefsReadable = [] { return PrefsGuard::ensureReadable(); };
  steps.initSettings = [&settings] { return settings.init(); };
  run(std::move(steps));

  EXPECT_TRUE(settings.isReady());
  EXPECT_TRUE(shownAndFocused());
  EXPECT_EQ(done.back(), "app");
  bool movedAside = false;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "support")) {
    // rfind with position 0 tests for a prefix: it matches at the very start or not at all. What
    // follows the prefix in the name is left open.
    movedAside = movedAside || entry.path().filename().string().rfind("preferences.corrupt-", 0) == 0;
  }
  EXPECT_TRUE(movedAside);
  // Log and preferences are global settings that point into the temporary directory, so both are
  // put back before it is removed.
  UiLog::restoreDefaults();
  preferences_facility::restoreDefaults();
}

}  // namespace
}  // namespace app_startup_test
}  // namespace talpex
