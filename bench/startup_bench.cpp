// Process start to the first swapped frame of the shown window (the debug
// line "runner: first frame"), and the process's resident memory then, in a
// private network namespace with a temporary home, offscreen with the
// software renderer (needs root):
//   Plain             a plain QQuickWindow program with one rectangle
//   Program           Talpex, shown by its own start-up (the gate's first page)
//   ProgramActivated  Talpex, shown by a second start's request as soon as it
//                     listens: the program's own start-up (window, QML root,
//                     engine, services) without the application's
//   ProgramSignIn     Talpex up to the first drawn frame of the sign-in page
//                     (the debug line "login: first frame"): no stored
//                     sign-in, so the gate gives way to it
// Counters: rss_MB. Run with --benchmark_repetitions=5 and compare medians.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/net_namespace.h"
#include "testing/temp_dir.h"

using namespace talpex;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kLimit = std::chrono::seconds(15);

long residentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

void sendActivate(const std::string& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    (void)!::write(fd, "activate\n", 9);
  }
  ::close(fd);
}

struct Outcome {
  bool framed = false;
  double seconds = 0;
  long rssKb = 0;
};

// Starts `program` with its standard output on a pipe and waits for the
// first-frame line; `activate`: keeps asking the instance socket to show the
// window meanwhile.
Outcome firstFrame(const std::string& program, const testkit::TempDir& home, bool activate,
                   const std::string& mark = "runner: first frame") {
  std::filesystem::remove_all(home / "run");
  std::filesystem::create_directory(home / "run");
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  const auto started = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_QUICK_BACKEND", "software", 1);
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "TALPEX_RUN_DIR", "TALPEX_LOG_DIR"}) {
      ::setenv(name, home.path().c_str(), 1);
    }
    ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("XDG_SESSION_ID", "bench", 1);
    ::execl(program.c_str(), program.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  Outcome outcome;
  std::string seen;
  const std::string socketPath = (home / "run" / "talpex" / "Talpex_Instance_Mutex.bench.sock").string();
  while (Clock::now() - started < kLimit) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, activate ? 20 : 200) > 0) {
      char buffer[4096];
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      seen.append(buffer, static_cast<std::size_t>(n));
      if (seen.find(mark) != std::string::npos) {
        outcome.framed = true;
        outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();
        outcome.rssKb = residentKb(pid);
        break;
      }
    } else if (activate) {
      sendActivate(socketPath);
    }
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(out[0]);
  return outcome;
}

void measure(benchmark::State& state, const std::string& program, bool activate,
             const std::string& mark = "runner: first frame") {
  if (::geteuid() != 0) {
    state.SkipWithError("needs root for a private network namespace");
    return;
  }
  testkit::net_namespace::enterPrivate();
  testkit::TempDir home("talpex-startup-bench");
  long rssKb = 0;
  for (auto _ : state) {
    const Outcome outcome = firstFrame(program, home, activate, mark);
    if (!outcome.framed) {
      state.SkipWithError("no first frame within 15 s (the shown window never drew)");
      return;
    }
    state.SetIterationTime(outcome.seconds);
    rssKb = outcome.rssKb;
  }
  state.counters["rss_MB"] = static_cast<double>(rssKb) / 1024.0;
}

void Plain(benchmark::State& state) { measure(state, TALPEX_PLAIN_WINDOW_PROGRAM, false); }
void Program(benchmark::State& state) { measure(state, TALPEX_PROGRAM, false); }
void ProgramActivated(benchmark::State& state) { measure(state, TALPEX_PROGRAM, true); }
void ProgramSignIn(benchmark::State& state) { measure(state, TALPEX_PROGRAM, false, "login: first frame"); }

}  // namespace

BENCHMARK(Plain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Program)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ProgramActivated)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ProgramSignIn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
