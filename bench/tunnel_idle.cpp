// Idle CPU with the tunnel up: how much of a core the client's engine,
// svc_host, TalpexService and the proxy core (the fake core) use while
// nothing happens, read from /proc/<pid>/stat (utime + stime, all threads)
// and /proc/<pid>/task/*/schedstat (run time in ns, for the small figures),
// with each one's voluntary context switches (its wake-ups).
//
//   build/bench/tunnel_idle [SECONDS]        (default 60; needs root or user namespaces)
//
// It runs the demo's world (private namespaces, the demo backend, svc_host
// from the demo home) with itself as the program: that second process is
// the client, the product's Engine as the desktop program holds it. It
// signs in with the demo account, loads the subscription and the nodes,
// connects, lets the line monitor settle for 10 s, then measures for
// SECONDS and prints one line per process. Run by hand, not by CTest.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/api/trusted_roots.h"
#include "bench/proc_usage.h"
#include "app/ui/shell/engine.h"
#include "testing/demo/demo_backend.h"
#include "testing/demo/demo_stack.h"
#include "testing/task_outcome.h"

using namespace talpex;
using namespace std::chrono_literals;

namespace {

constexpr const char* kClientFlag = "--client";
constexpr auto kSettle = 10s;

struct Usage {
  long long ticks = 0;      // utime + stime
  long long runNs = 0;      // the threads' schedstat run times
  long long voluntary = 0;  // voluntary context switches
};

Usage usageOf(pid_t pid) {
  Usage u;
  u.ticks = proc_usage::cpuTicks(pid);
  u.runNs = proc_usage::runNanoseconds(pid);
  for (const auto& [tid, count] : proc_usage::wakeUps(pid)) u.voluntary += count;
  return u;
}

// The processes running `program` (by the path of their executable).
std::vector<pid_t> running(const std::filesystem::path& program) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code linkError;
    if (std::filesystem::read_symlink(entry.path() / "exe", linkError) == program) out.push_back(std::stoi(name));
  }
  return out;
}

// The client: the engine on its own loop, driven as the screens would.
class Client {
 public:
  Client() {
    Engine::Options o;
    o.console = [](const std::string&) {};
    _engine = std::make_unique<Engine>(std::move(o));
    _engine->start();
  }
  ~Client() { _engine->stop(); }

  // Starts the task `make` gives on the engine loop and waits until it
  // ended; false (with the reason on stderr) when it failed or hung.
  template <typename Make>
  bool run(const char* what, Make make) {
    auto outcome = onLoop([&] { return testkit::launch(_engine->executor(), make()); });
    const bool ended = eventually([&] { return outcome->done; });
    const std::string error = onLoop([&] { return outcome->errorText(); });
    if (ended && error.empty()) return true;
    std::cerr << "tunnel_idle: " << what << (ended ? " failed: " + error : std::string(" did not end")) << "\n";
    return false;
  }
  template <typename F>
  auto onLoop(F f) {
    std::packaged_task<decltype(f())()> job(std::move(f));
    auto result = job.get_future();
    _engine->post([&job] { job(); });
    return result.get();
  }
  bool eventually(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
      if (onLoop(done)) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  Engine& engine() { return *_engine; }

 private:
  std::unique_ptr<Engine> _engine;
};

Task<bool> finished(Task<void> task) {
  co_await std::move(task);
  co_return true;
}

bool connect(Client& c) {
  Engine& e = c.engine();
  const auto account = demo::DemoBackend::builtInData().at("account");
  return c.run("the trusted roots", [&] { return finished(TrustedRoots::install({})); }) &&
         c.run("the settings", [&] { return finished(e.settings().init()); }) &&
         c.run("the sign-in",
               [&] {
                 return finished(e.state().auth()->login(account.at("email").get<std::string>(),
                                                         account.at("password").get<std::string>()));
               }) &&
         c.run("the subscription", [&] { return e.state().subscription()->loadSubscription(); }) &&
         c.run("the nodes", [&] { return finished(e.vpn().vpn().loadNodes()); }) &&
         c.run("the connect", [&] { return finished(e.vpn().vpn().toggleConnection()); }) &&
         c.eventually([&] { return e.vpn().vpn().state().status() == VpnStatus::connected; });
}

void report(const char* name, const Usage& before, const Usage& after, double seconds) {
  const double ticks = static_cast<double>(after.ticks - before.ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  const double run = static_cast<double>(after.runNs - before.runNs) / 1e9;
  std::printf("%-14s %7.3f %% of a core (stat), %7.3f %% (schedstat), %6lld wake-ups\n", name, 100.0 * ticks / seconds,
              100.0 * run / seconds, after.voluntary - before.voluntary);
}

int client(double seconds) {
  Client c;
  if (!connect(c)) return 1;
  std::this_thread::sleep_for(kSettle);
  // The worker side lives beside the run folder the demo points it at.
  const char* runDir = std::getenv("TALPEX_RUN_DIR");
  if (runDir == nullptr) {
    std::cerr << "tunnel_idle: TALPEX_RUN_DIR is not set\n";
    return 1;
  }
  const auto bin = std::filesystem::path(runDir).parent_path() / "bin";
  struct Measured {
    const char* name;
    pid_t pid;
    Usage before;
  };
  std::vector<Measured> measured{{"client", ::getpid(), {}}};
  for (const char* program : {"svc_host", "TalpexService", "xray"}) {
    const auto pids = running(bin / program);
    if (pids.size() != 1) {
      std::cerr << "tunnel_idle: " << pids.size() << " processes run " << (bin / program) << "\n";
      return 1;
    }
    measured.push_back({program, pids[0], {}});
  }
  for (auto& m : measured) m.before = usageOf(m.pid);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  std::printf("idle with the tunnel up, %.0f s:\n", seconds);
  for (const auto& m : measured) report(m.name, m.before, usageOf(m.pid), seconds);
  const bool stillUp = c.onLoop([&] { return c.engine().vpn().vpn().state().status() == VpnStatus::connected; });
  if (!stillUp) std::printf("the tunnel went down while measured\n");
  return stillUp ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == kClientFlag) return client(argc >= 3 ? std::stod(argv[2]) : 60);
  const std::string seconds = argc >= 2 ? argv[1] : "60";
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  return demo::demo_stack::run({self.string(), kClientFlag, seconds});
}
