// The desktop program at rest with the tunnel up, its window shown on the
// home screen and then closed: how much of a core `Talpex` uses over SECONDS
// each way and its resident memory.
//
//   bench/home_idle.sh [BUILD] [SECONDS]      (Xvfb, the demo's world; root or user namespaces)
//
// The script runs this program as the demo's program, with the demo home's
// environment. It remembers the demo account as the sign-in screen does
// (saved_email, remember_me, auto_login and the password in the credential
// store), starts an X11 tray host, as a desktop's panel is, and `Talpex`,
// which signs in by itself and whose home screen connects by itself, and
// waits for the worker's answer in ui.log. With the window shown it lets the
// program settle and reads `Talpex`'s CPU time (the run time of all threads,
// from /proc/<pid>/task/*/schedstat) over SECONDS and its wake-ups
// (voluntary context switches); then it closes the window with
// WM_DELETE_WINDOW (with a tray, closing only hides it), lets it settle and
// reads the same over SECONDS, and the resident memory (VmRSS). The traffic
// sampling goes on while hidden, so the hidden figures are the floor the
// shown ones stand beside. Targets: shown under 0.2 % of one core and 5
// wake-ups/s; hidden under 0.5 % of one core; under 120 MB. Run by hand, not
// by CTest.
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

struct Usage {
  double seconds = 0;
  double share = 0;  // % of one core
  double wakesPerSecond = 0;
  std::map<std::string, long long> wakesByThread;  // "<tid> <name>"
};

// The program's run time and wake-ups over `seconds`.
Usage measure(pid_t pid, int seconds) {
  const long long runBefore = runNanoseconds(pid);
  const auto wakeBefore = wakeUps(pid);
  const auto begun = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  Usage u;
  u.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  const long long run = runNanoseconds(pid) - runBefore;
  const auto wakeAfter = wakeUps(pid);
  u.share = 100.0 * static_cast<double>(run) / 1e9 / u.seconds;
  u.wakesPerSecond = static_cast<double>(wakeUpsBetween(wakeBefore, wakeAfter)) / u.seconds;
  for (const auto& [tid, count] : wakeAfter) {
    const auto before = wakeBefore.find(tid);
    if (before == wakeBefore.end()) continue;
    std::string name = readAll("/proc/" + std::to_string(pid) + "/task/" + tid + "/comm");
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
    u.wakesByThread[tid + " " + name] = count - before->second;
  }
  return u;
}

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
  testkit::ChildProcess trayHost(testkit::x_windows::trayHostCommand(display()), testkit::ChildProcess::Options{});
  if (!waitFor([] { return testkit::x_windows::selectionOwned(display(), "_NET_SYSTEM_TRAY_S0"); }, 10s)) {
    std::cerr << "home_idle: the tray host did not start\n";
    return 1;
  }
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
  std::this_thread::sleep_for(kSettle);
  const Usage shown = measure(pid, seconds);
  for (const auto& window : testkit::x_windows::visibleWindowsOf(display(), pid))
    testkit::x_windows::requestClose(display(), window);
  if (!waitFor([&] { return testkit::x_windows::visibleWindowsOf(display(), pid).empty(); }, 30s)) {
    std::cerr << "home_idle: the window did not close\n";
    return 1;
  }
  std::this_thread::sleep_for(kSettle);
  const Usage hidden = measure(pid, seconds);
  if (!talpex.running()) {
    std::cerr << "home_idle: Talpex ended\n";
    return 1;
  }
  const double rssMb = static_cast<double>(statusValue(pid, "VmRSS")) / 1024.0;
  const bool connected = readAll(uiLog).find("stop: begin") == std::string::npos;

  const bool cpuOk = shown.share < 0.2 && hidden.share < 0.5;
  const bool wakesOk = shown.wakesPerSecond < 5;
  std::printf("home_idle: %.0f s with the window shown on the home screen, then %.0f s closed, tunnel %s\n",
              shown.seconds, hidden.seconds, connected ? "up" : "DOWN");
  std::printf("                    shown        hidden\n");
  std::printf("  Talpex CPU   %6.3f %%     %6.3f %%   of one core  (targets < 0.2 %% shown, < 0.5 %% hidden)  %s\n",
              shown.share, hidden.share, cpuOk ? "ok" : "OVER");
  std::printf("  wake-ups     %6.1f /s    %6.1f /s                (target < 5 /s shown)  %s\n", shown.wakesPerSecond,
              hidden.wakesPerSecond, wakesOk ? "ok" : "OVER");
  std::printf("  Talpex RSS   %6.1f MB hidden                        (target < 120 MB)  %s\n", rssMb,
              rssMb < 120 ? "ok" : "OVER");
  std::printf("  wake-ups by thread, shown / hidden (per second):\n");
  for (const auto& [name, count] : shown.wakesByThread) {
    const auto other = hidden.wakesByThread.find(name);
    std::printf("    %6.1f / %6.1f  %s\n", static_cast<double>(count) / shown.seconds,
                other == hidden.wakesByThread.end() ? 0.0 : static_cast<double>(other->second) / hidden.seconds,
                name.c_str());
  }
  std::printf("  resident by mapping:\n");
  const auto mappings = residentByMapping(pid);
  for (std::size_t i = 0; i < mappings.size() && i < 10; ++i) {
    std::printf("    %7.1f MB  %s\n", static_cast<double>(mappings[i].second) / 1024.0, mappings[i].first.c_str());
  }
  talpex.stop(5s);
  trayHost.stop();
  return cpuOk && wakesOk && rssMb < 120 && connected ? 0 : 1;
}
