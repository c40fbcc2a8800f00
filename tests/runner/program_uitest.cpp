// The desktop program as processes on an X server of the test's own: a
// second start, a start after a crash, the tray over D-Bus.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <signal.h>

#include "app/core/utils/windows_system_proxy.h"
#include "app/platform/linux/gnome_proxy_settings.h"
#include "testing/child_process.h"
#include "testing/dbus_mock.h"
#include "testing/dconf_session.h"
#include "testing/run_task.h"
#include "tests/runner/program_fixture.h"

namespace talpex::runnertest {
namespace program_uitest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::ChildProcess;

using ProgramTest = ProgramFixture;

TEST_F(ProgramTest, ASecondStartBringsTheFirstForwardAndEndsAndAKilledFirstLeavesNoLock) {
  auto first = start("first");
  ASSERT_TRUE(eventually([&] { return connectable(socketPath()); })) << testkit::readFile(home / "first.log");
  startSecond();
  EXPECT_TRUE(eventually([&] { return visible(*first); }));
  EXPECT_TRUE(first->running());

  first->signal(SIGKILL);
  ASSERT_TRUE(first->waitForEnd(10s));
  ASSERT_FALSE(connectable(socketPath()));
  auto next = start("next");
  // It took the dead instance's lock over and listens on its socket path again.
  ASSERT_TRUE(eventually([&] { return connectable(socketPath()); })) << testkit::readFile(home / "next.log");
  startSecond();
  EXPECT_TRUE(eventually([&] { return visible(*next); }));
  next->stop();
}

// A run killed while its tunnel ran in system-proxy mode leaves the desktop
// proxy pointing at it; the next start puts the user's own back. The settings
// are on dconf, as the desktop keeps them: they outlive a process.
TEST_F(ProgramTest, AStartAfterACrashPutsTheUsersOwnProxyBack) {
  testkit::DconfSession settings;
  env.set("TALPEX_PROXY_CHILD", "1");
  ChildProcess crashed({"/proc/self/exe", "--gtest_filter=ProxyResidueChild.*"}, home.file("crashed.log"));
  ASSERT_TRUE(crashed.waitForEnd(20s));
  ASSERT_EQ(crashed.exitCode(), 128 + SIGKILL) << testkit::readFile(home / "crashed.log");
  env.unset("TALPEX_PROXY_CHILD");
  ASSERT_EQ(settings.read("org.gnome.system.proxy.http", "host"), "'127.0.0.1'");

  auto program = start("program");
  const auto log = [&] { return testkit::readFile(home / "log" / "ui.log"); };
  ASSERT_TRUE(eventually([&] { return log().find("sysproxy: disable \u2192 ") != std::string::npos; }))
      << log() << testkit::readFile(home / "program.log");
  EXPECT_NE(log().find("self-heal: found our proxy residue, checking service status"), std::string::npos);
  EXPECT_NE(log().find("self-heal: clearing stale system proxy"), std::string::npos);
  // Reported restored once the store has the user's values, all in one change.
  EXPECT_NE(log().find("sysproxy: disable \u2192 restored snapshot"), std::string::npos) << log();
  EXPECT_EQ(settings.read("org.gnome.system.proxy.http", "host"), "'10.1.2.3'");
  EXPECT_EQ(settings.read("org.gnome.system.proxy.http", "port"), "3128");
  EXPECT_EQ(settings.read("org.gnome.system.proxy", "mode"), "'manual'");
  program->stop();
}

// The run that dies: the user's own proxy, then the client's over it, as a
// connected run in system-proxy mode leaves them; then it is killed.
TEST(ProxyResidueChild, LeavesOurProxyBehind) {
  if (std::getenv("TALPEX_PROXY_CHILD") == nullptr) GTEST_SKIP() << "run by the crash case";
  GnomeProxySettings user;
  user.setMode("manual");
  user.setEndpoint(ProxySettings::Scheme::http, ProxySettings::Endpoint{"10.1.2.3", 3128});
  user.sync();
  WindowsSystemProxy proxy;
  testkit::runTask(proxy.enable());
  ::raise(SIGKILL);
}

// The desktop's tray host, over the status-notifier watcher on the program's
// session bus: the program's icon registers there and is driven over D-Bus.
class ProgramTrayTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped()) return;
    watcher = std::make_unique<testkit::DbusMock>(TALPEX_SOURCE_DIR "/tests/runner/data/status_notifier_watcher.py",
                                                  "org.kde.StatusNotifierWatcher");
    env.set("DBUS_SESSION_BUS_ADDRESS", watcher->address());
  }
  std::string gdbus(const std::string& dest, const std::string& path, const std::string& method,
                    const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{
        "/usr/bin/gdbus", "call", "--address", watcher->address(), "--dest", dest, "--object-path", path,
        "--method",       method, "--"};  // arguments such as -1 are not options
    argv.insert(argv.end(), args.begin(), args.end());
    return testkit::runCommand(argv).output;
  }
  // The bus name of the first item that registered, "" while none has.
  std::string registeredItem() {
    const std::string calls = watcher->mock("/StatusNotifierWatcher", "GetMethodCalls", {"RegisterStatusNotifierItem"});
    std::smatch m;
    if (std::regex_search(calls, m, std::regex("'([^']+)'"))) return m[1];
    return "";
  }
  // The dbusmenu id of the item labelled `label`, -1 when none.
  int menuItem(const std::string& item, const std::string& label) {
    const std::string layout = gdbus(item, "/MenuBar", "com.canonical.dbusmenu.GetLayout", {"0", "-1", "@as []"});
    std::smatch m;
    if (std::regex_search(layout, m, std::regex("\\((\\d+), \\{[^}]*'label': <'" + label + "'>"))) {
      return std::stoi(m[1]);
    }
    return -1;
  }

  std::unique_ptr<testkit::DbusMock> watcher;
};

TEST_F(ProgramTrayTest, ActivatingTheIconShowsTheWindowAndTheMenusExitEndsTheProgram) {
  x->startWindowManager();
  auto program = start("program");
  std::string item;
  ASSERT_TRUE(eventually([&] { return !(item = registeredItem()).empty(); }))
      << testkit::readFile(home / "program.log");
  // The window shows at start-up; hidden by the close command (with a tray
  // to take it: withdrawn, not in the taskbar), the icon brings it back.
  std::string window;
  ASSERT_TRUE(eventually([&] { return !(window = shownWindow(*program)).empty(); }));
  x->requestClose(window);
  ASSERT_TRUE(eventually([&] { return !visible(*program); }));
  EXPECT_NE(x->windowState(window), "iconic");
  gdbus(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", {"0", "0"});
  EXPECT_TRUE(eventually([&] { return visible(*program); }));

  int exitId = -1;
  ASSERT_TRUE(eventually([&] { return (exitId = menuItem(item, "Exit")) >= 0; }));
  // The labels of the English table.
  EXPECT_GE(menuItem(item, "Show Talpex"), 0);
  gdbus(item, "/MenuBar", "com.canonical.dbusmenu.Event", {std::to_string(exitId), "clicked", "<0>", "uint32 0"});
  // The forced exit: no worker answers, so the stop gives up after its 1.5 s.
  ASSERT_TRUE(program->waitForEnd(20s)) << testkit::readFile(home / "program.log");
  EXPECT_EQ(program->exitCode(), 0);
}

// The tray service itself over the desktop's D-Bus tray, without the shell:
// this test program again, running only TrayServiceChild below, under the
// X server and with the watcher's bus as its session bus.
TEST_F(ProgramTrayTest, TheTrayServiceRegistersOverDbusAndReportsActivationAndMenuClicks) {
  env.set("TALPEX_TRAY_CHILD", "1");
  ChildProcess child({"/proc/self/exe", "--gtest_filter=TrayServiceChild.*"}, home.file("child.log"));
  const auto log = [&] { return testkit::readFile(home / "child.log"); };
  std::string item;
  ASSERT_TRUE(eventually([&] { return !(item = registeredItem()).empty(); })) << log();
  ASSERT_TRUE(eventually([&] { return log().find("menu ready") != std::string::npos; })) << log();
  EXPECT_NE(gdbus(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
                  {"org.kde.StatusNotifierItem", "ToolTip"})
                .find("Talpex"),
            std::string::npos);

  gdbus(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", {"0", "0"});
  EXPECT_TRUE(eventually([&] { return log().find("event mouseDown\nevent mouseUp\n") != std::string::npos; })) << log();
  gdbus(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem.ContextMenu", {"0", "0"});
  EXPECT_TRUE(eventually([&] { return log().find("event rightMouseDown\n") != std::string::npos; })) << log();

  int exitId = -1;
  ASSERT_TRUE(eventually([&] { return (exitId = menuItem(item, "Exit")) >= 0; })) << log();
  EXPECT_GE(menuItem(item, "Show Window"), 0);
  gdbus(item, "/MenuBar", "com.canonical.dbusmenu.Event", {std::to_string(exitId), "clicked", "<0>", "uint32 0"});
  ASSERT_TRUE(child.waitForEnd(20s)) << log();
  EXPECT_EQ(child.exitCode(), 0) << log();
  // The click named the item that the service gave "Exit".
  std::smatch ids;
  const std::string all = log();
  ASSERT_TRUE(std::regex_search(all, ids, std::regex("menu ready (\\d+) (\\d+)")));
  EXPECT_NE(all.find("event menuItemClick " + ids[2].str()), std::string::npos) << all;
}

}  // namespace
}  // namespace program_uitest
}  // namespace talpex::runnertest
