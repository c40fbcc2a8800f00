// The desktop program as processes on an X server of the test's own, in a
// private network namespace, with a home, a runtime folder and a session bus
// of their own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/core/utils/windows_system_proxy.h"
#include "app/platform/linux/gnome_proxy_settings.h"
#include "testing/child_process.h"
#include "testing/run_task.h"
#include "testing/dbus_mock.h"
#include "testing/net_namespace.h"
#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"
#include "tests/runner/xvfb_display.h"

namespace talpex::runnertest {
namespace program_uitest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::ChildProcess;

// Waits (real time, at most `limit`) until `done` holds: a peer's own pace,
// not a timing under test.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

bool connectable(const fs::path& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private network namespace";
    testkit::net_namespace::enterPrivate();
    x = std::make_unique<XvfbDisplay>();
    for (const char* d : {"run", "config", "state", "cache", "svc", "log"}) fs::create_directory(home / d);
    fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
    env.set("DISPLAY", x->name());
    env.set("QT_QPA_PLATFORM", "xcb");
    env.set("QT_QUICK_BACKEND", "software");
    env.set("HOME", home.path().string());
    env.set("XDG_RUNTIME_DIR", (home / "run").string());
    env.set("XDG_CONFIG_HOME", (home / "config").string());
    env.set("XDG_STATE_HOME", (home / "state").string());
    env.set("XDG_CACHE_HOME", (home / "cache").string());
    env.set("TALPEX_RUN_DIR", (home / "svc").string());
    env.set("TALPEX_LOG_DIR", (home / "log").string());
    env.set("GSETTINGS_BACKEND", "memory");
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string());
    env.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string());
    env.unset("XDG_SESSION_ID");
    env.unset("WAYLAND_DISPLAY");
  }

  std::unique_ptr<ChildProcess> start(const std::string& name) {
    return std::make_unique<ChildProcess>(std::vector<std::string>{TALPEX_PROGRAM}, home.file(name + ".log"));
  }
  // The instance socket of this display's session.
  fs::path socketPath() const {
    std::string key = x->name();
    key.replace(0, 1, "%3a");
    return home / "run" / "talpex" / ("Talpex_Instance_Mutex." + key + ".sock");
  }
  // One of the process's visible windows, or "" (the list can come back empty
  // while a window of it comes or goes).
  std::string shownWindow(const ChildProcess& p) const {
    const auto windows = x->visibleWindowsOf(p.pid());
    return windows.empty() ? std::string() : windows.front();
  }
  bool visible(const ChildProcess& p) const { return !shownWindow(p).empty(); }
  // A later start: it must end with 0 (well within its 1-s limits; generous for a loaded machine).
  void startSecond() {
    auto second = start("second");
    ASSERT_TRUE(second->waitForEnd(10s)) << testkit::readFile(home / "second.log");
    EXPECT_EQ(second->exitCode(), 0);
  }

  testkit::TempDir home{"talpex-program"};
  testkit::ScopedEnvironment env;
  std::unique_ptr<XvfbDisplay> x;
};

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

TEST_F(ProgramTest, TheWindowsCloseCommandHidesItAndASecondStartShowsItAgain) {
  // The desktop's own renderer (OpenGL on the virtual display), as a user's start has it.
  env.unset("QT_QUICK_BACKEND");
  auto first = start("first");
  std::string window;
  ASSERT_TRUE(eventually([&] { return !(window = shownWindow(*first)).empty(); }))
      << testkit::readFile(home / "first.log");
  x->requestClose(window);
  EXPECT_TRUE(eventually([&] { return !visible(*first); }));
  EXPECT_TRUE(first->running());
  startSecond();
  EXPECT_TRUE(eventually([&] { return visible(*first); }));
  // Shown twice, its frames swapped on a render thread: the first one is told once.
  const std::string log = testkit::readFile(home / "first.log");
  std::size_t frames = 0;
  for (std::size_t at = log.find("runner: first frame"); at != std::string::npos;
       at = log.find("runner: first frame", at + 1)) {
    ++frames;
  }
  EXPECT_EQ(frames, 1u) << log;
  first->stop();
}

// GSettings on its keyfile backend in the test's home: unlike the memory
// backend it outlives a process, as the desktop's settings do.
std::string gsettings(const std::string& schema, const std::string& key) {
  std::string out = testkit::runCommand({"/usr/bin/gsettings", "get", schema, key}).output;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// A run killed while its tunnel ran in system-proxy mode leaves the desktop
// proxy pointing at it; the next start puts the user's own back.
TEST_F(ProgramTest, AStartAfterACrashPutsTheUsersOwnProxyBack) {
  env.set("GSETTINGS_BACKEND", "keyfile");
  env.set("TALPEX_PROXY_CHILD", "1");
  ChildProcess crashed({"/proc/self/exe", "--gtest_filter=ProxyResidueChild.*"}, home.file("crashed.log"));
  ASSERT_TRUE(crashed.waitForEnd(20s));
  ASSERT_EQ(crashed.exitCode(), 128 + SIGKILL) << testkit::readFile(home / "crashed.log");
  env.unset("TALPEX_PROXY_CHILD");
  ASSERT_EQ(gsettings("org.gnome.system.proxy.http", "host"), "'127.0.0.1'");

  auto program = start("program");
  const auto log = [&] { return testkit::readFile(home / "log" / "ui.log"); };
  ASSERT_TRUE(eventually([&] { return log().find("self-heal: clearing stale system proxy") != std::string::npos; }))
      << log() << testkit::readFile(home / "program.log");
  // Host and port are two writes: wait for both before reading the mode.
  EXPECT_TRUE(eventually([&] {
    return gsettings("org.gnome.system.proxy.http", "host") == "'10.1.2.3'" &&
           gsettings("org.gnome.system.proxy.http", "port") == "3128";
  })) << gsettings("org.gnome.system.proxy.http", "host") << ":" << gsettings("org.gnome.system.proxy.http", "port");
  EXPECT_EQ(gsettings("org.gnome.system.proxy", "mode"), "'manual'");
  EXPECT_NE(log().find("self-heal: found our proxy residue, checking service status"), std::string::npos);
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
  auto program = start("program");
  std::string item;
  ASSERT_TRUE(eventually([&] { return !(item = registeredItem()).empty(); }))
      << testkit::readFile(home / "program.log");
  // The window shows at start-up; hidden by the close command, the icon brings it back.
  std::string window;
  ASSERT_TRUE(eventually([&] { return !(window = shownWindow(*program)).empty(); }));
  x->requestClose(window);
  ASSERT_TRUE(eventually([&] { return !visible(*program); }));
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
