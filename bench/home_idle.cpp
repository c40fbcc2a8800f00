// The desktop program at rest with the tunnel up and its window closed: how
// much of a core `Talpex` uses over SECONDS and its resident memory.
//
//   bench/home_idle.sh [BUILD] [SECONDS]      (Xvfb, the demo's world; root or user namespaces)
//
// The script runs this program as the demo's program, with the demo home's
// environment. It remembers the demo account as the sign-in screen does
// (saved_email, remember_me, auto_login and the password in the credential
// store), starts `Talpex`, which signs in by itself and whose home screen
// connects by itself, waits for the worker's answer in ui.log, closes the
// window with WM_DELETE_WINDOW (closing only hides it), lets it settle and
// then reads `Talpex`'s CPU time (utime + stime of all threads, from
// /proc/<pid>/stat) over SECONDS, its wake-ups (voluntary context switches)
// and its resident memory (VmRSS). Targets: under 0.5 % of one core, under
// 120 MB. Run by hand, not by CTest.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/utils/credential_storage.h"
#include "bench/proc_usage.h"
#include "app/core/utils/preferences_facility.h"
#include "app/platform/platform.h"
#include "testing/child_process.h"
#include "testing/demo/demo_backend.h"
#include "testing/run_task.h"
#include "testing/x_windows.h"

using namespace talpex;
using namespace proc_usage;
using namespace std::chrono_literals;

namespace {

constexpr auto kSettle = 10s;

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

std::string display() { return std::getenv("DISPLAY"); }

// What the sign-in screen keeps of a remembered account with automatic sign-in.
void rememberDemoAccount() {
  const auto account = demo::DemoBackend::builtInData().at("account");
  auto store = preferences_facility::instance();
  testkit::runTask(store->setString("saved_email", account.at("email").get<std::string>()));
  testkit::runTask(store->setBool("remember_me", true));
  testkit::runTask(store->setBool("auto_login", true));
  testkit::runTask(CredentialStorage::write("saved_password", account.at("password").get<std::string>()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: home_idle TALPEX [SECONDS] (run by bench/home_idle.sh)\n";
    return 2;
  }
  const std::string program = argv[1];
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  if (std::getenv("DISPLAY") == nullptr) {
    std::cerr << "home_idle: no DISPLAY (bench/home_idle.sh runs it under xvfb-run)\n";
    return 2;
  }
  rememberDemoAccount();
  const std::filesystem::path uiLog = platform::folders().logFolders().front() / "ui.log";

  testkit::ChildProcess talpex({program}, testkit::ChildProcess::Options{});
  const pid_t pid = talpex.pid();
  // Signed in by itself, then connected by itself: the worker answered the start.
  if (!waitFor([&] { return readAll(uiLog).find("start: pipe responded") != std::string::npos; }, 90s)) {
    std::cerr << "home_idle: the tunnel did not come up (" << uiLog << ")\n";
    return 1;
  }
  if (!waitFor([&] { return !testkit::x_windows::visibleWindowsOf(display(), pid).empty(); }, 30s)) {
    std::cerr << "home_idle: no visible window\n";
    return 1;
  }
  for (const auto& window : testkit::x_windows::visibleWindowsOf(display(), pid))
    testkit::x_windows::requestClose(display(), window);
  if (!waitFor([&] { return testkit::x_windows::visibleWindowsOf(display(), pid).empty(); }, 30s)) {
    std::cerr << "home_idle: the window did not close\n";
    return 1;
  }
  std::this_thread::sleep_for(kSettle);
  if (!talpex.running()) {
    std::cerr << "home_idle: Talpex ended\n";
    return 1;
  }

  const long long ticksBefore = cpuTicks(pid);
  const auto wakeBefore = wakeUps(pid);
  const auto begun = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  const long long ticks = cpuTicks(pid) - ticksBefore;
  const long long wakes = wakeUpsBetween(wakeBefore, wakeUps(pid));
  const double share = 100.0 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / elapsed;
  const double rssMb = static_cast<double>(statusValue(pid, "VmRSS")) / 1024.0;
  const bool connected = readAll(uiLog).find("stop: begin") == std::string::npos;

  std::printf("home_idle: %.0f s with the window closed, tunnel %s\n", elapsed, connected ? "up" : "DOWN");
  std::printf("  Talpex CPU   %6.3f %% of one core   (target < 0.5 %%)  %s\n", share, share < 0.5 ? "ok" : "OVER");
  std::printf("  Talpex RSS   %6.1f MB               (target < 120 MB)  %s\n", rssMb, rssMb < 120 ? "ok" : "OVER");
  std::printf("  wake-ups     %6.1f per second\n", static_cast<double>(wakes) / elapsed);
  std::printf("  resident by mapping:\n");
  const auto mappings = residentByMapping(pid);
  for (std::size_t i = 0; i < mappings.size() && i < 10; ++i) {
    std::printf("    %7.1f MB  %s\n", static_cast<double>(mappings[i].second) / 1024.0, mappings[i].first.c_str());
  }
  talpex.stop(5s);
  return share < 0.5 && rssMb < 120 && connected ? 0 : 1;
}
