#pragma once
// The desktop program as processes on an X server of the test's own, in a
// private network namespace, with a home, a runtime folder and a session bus
// of their own (none unless a case gives one).

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "testing/child_process.h"
#include "testing/net_namespace.h"
#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"
#include "tests/runner/xvfb_display.h"

namespace talpex::runnertest {

// Waits (real time, at most `limit`) until `done` holds: a peer's own pace,
// not a timing under test.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

inline bool connectable(const std::filesystem::path& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

class ProgramFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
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

  std::unique_ptr<testkit::ChildProcess> start(const std::string& name) {
    return std::make_unique<testkit::ChildProcess>(std::vector<std::string>{TALPEX_PROGRAM}, home.file(name + ".log"));
  }
  std::string log(const std::string& name) const { return testkit::readFile(home / (name + ".log")); }
  // The instance socket of this display's session.
  std::filesystem::path socketPath() const {
    std::string key = x->name();
    key.replace(0, 1, "%3a");
    return home / "run" / "talpex" / ("Talpex_Instance_Mutex." + key + ".sock");
  }
  // One of the process's visible windows, or "" (the list can come back empty
  // while a window of it comes or goes).
  std::string shownWindow(const testkit::ChildProcess& p) const {
    const auto windows = x->visibleWindowsOf(p.pid());
    return windows.empty() ? std::string() : windows.front();
  }
  bool visible(const testkit::ChildProcess& p) const { return !shownWindow(p).empty(); }
  // Its window once shown; "" when none showed.
  std::string waitForWindow(const testkit::ChildProcess& p) const {
    std::string window;
    eventually([&] { return !(window = shownWindow(p)).empty(); });
    return window;
  }
  // A later start: it must end with 0 (well within its 1-s limits; generous for a loaded machine).
  void startSecond() {
    using namespace std::chrono_literals;
    auto second = start("second");
    ASSERT_TRUE(second->waitForEnd(10s)) << log("second");
    EXPECT_EQ(second->exitCode(), 0);
  }

  testkit::TempDir home{"talpex-program"};
  testkit::ScopedEnvironment env;
  std::unique_ptr<XvfbDisplay> x;
};

}  // namespace talpex::runnertest
