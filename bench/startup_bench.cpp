// Process start to the first swapped frame of the shown window (the debug
// line "runner: first frame"), and the process's resident memory then, in a
// private network namespace with a temporary home, offscreen with the
// software renderer (needs root):
//   Plain             a plain QQuickWindow program with one rectangle (the floor)
//   Program           Talpex, shown by its own start-up (the gate's first page)
//   ProgramActivated  Talpex, shown by a second start's request as soon as it
//                     listens: the program's own start-up (window, QML root,
//                     engine, services) without the application's
//   ProgramSignIn     Talpex up to the first drawn frame of the sign-in page
//                     (the debug line "login: first frame"): no stored
//                     sign-in, so the gate gives way to it
// Each Program* repetition also starts the fair yardstick, a minimal Qt Quick
// Controls program (startup_controls_window: the icon font, a TextField, a
// Button and the logo), in the same namespace and home, alternately before
// and after the program, and reports it beside the program's figures:
// counters rss_MB, cpu_ms (all threads, to the kill just after the frame),
// baseline_ms, baseline_cpu_ms, baseline_rss_MB, time_ratio, cpu_ratio and
// rss_ratio (targets for ProgramSignIn: time_ratio <= 1.5, rss_ratio <= 1.3;
// cpu_ratio is the steadier figure on a loaded machine). Each benchmark runs
// 7 repetitions and reports their median, min and max.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/spread_stats.h"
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
  double cpuSeconds = 0;  // all threads' user and system time, to the kill just after the frame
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
  rusage usage{};
  ::wait4(pid, nullptr, 0, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  outcome.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  ::close(out[0]);
  return outcome;
}

bool canRun(benchmark::State& state) {
  if (::geteuid() == 0) return true;
  state.SkipWithError("needs root for a private network namespace");
  return false;
}

// The namespace and home that every start of this run shares.
const testkit::TempDir& benchHome() {
  struct Home {
    bool entered = (testkit::net_namespace::enterPrivate(), true);
    testkit::TempDir dir{"talpex-startup-bench"};
  };
  static const Home home;
  return home.dir;
}

double megabytes(long kb) { return static_cast<double>(kb) / 1024.0; }

void Plain(benchmark::State& state) {
  if (!canRun(state)) return;
  long rssKb = 0;
  for (auto _ : state) {
    const Outcome outcome = firstFrame(TALPEX_PLAIN_WINDOW_PROGRAM, benchHome(), false);
    if (!outcome.framed) {
      state.SkipWithError("no first frame within 15 s (the shown window never drew)");
      return;
    }
    state.SetIterationTime(outcome.seconds);
    rssKb = outcome.rssKb;
  }
  state.counters["rss_MB"] = megabytes(rssKb);
}

// One repetition: the yardstick and the program, in turn first, so that a
// change of the machine's load between them evens out over the repetitions.
void paired(benchmark::State& state, bool activate, const std::string& mark) {
  if (!canRun(state)) return;
  static int turn = 0;
  Outcome program;
  Outcome baseline;
  for (auto _ : state) {
    const bool baselineFirst = turn++ % 2 == 0;
    if (baselineFirst) baseline = firstFrame(TALPEX_CONTROLS_WINDOW_PROGRAM, benchHome(), false);
    program = firstFrame(TALPEX_PROGRAM, benchHome(), activate, mark);
    if (!baselineFirst) baseline = firstFrame(TALPEX_CONTROLS_WINDOW_PROGRAM, benchHome(), false);
    if (!program.framed || !baseline.framed) {
      state.SkipWithError("no first frame within 15 s (the shown window never drew)");
      return;
    }
    state.SetIterationTime(program.seconds);
  }
  state.counters["rss_MB"] = megabytes(program.rssKb);
  state.counters["cpu_ms"] = program.cpuSeconds * 1000;
  state.counters["baseline_ms"] = baseline.seconds * 1000;
  state.counters["baseline_cpu_ms"] = baseline.cpuSeconds * 1000;
  state.counters["baseline_rss_MB"] = megabytes(baseline.rssKb);
  state.counters["time_ratio"] = program.seconds / baseline.seconds;
  state.counters["cpu_ratio"] = program.cpuSeconds / baseline.cpuSeconds;
  state.counters["rss_ratio"] = static_cast<double>(program.rssKb) / static_cast<double>(baseline.rssKb);
}

void Program(benchmark::State& state) { paired(state, false, "runner: first frame"); }
void ProgramActivated(benchmark::State& state) { paired(state, true, "runner: first frame"); }
void ProgramSignIn(benchmark::State& state) { paired(state, false, "login: first frame"); }

// Medians with min and max over 7 repetitions of one start each.
void sevenStarts(benchmark::internal::Benchmark* b) {
  spread_stats::apply(b->Iterations(1), 7);
}

}  // namespace

BENCHMARK(Plain)->Apply(sevenStarts);
BENCHMARK(Program)->Apply(sevenStarts);
BENCHMARK(ProgramActivated)->Apply(sevenStarts);
BENCHMARK(ProgramSignIn)->Apply(sevenStarts);
