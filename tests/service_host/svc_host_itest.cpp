#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/core/ipc/notify_socket.h"
#include "app/core/ipc/unix_socket.h"
#include "app/core/ipc/worker_frame.h"
#include "service_host/service_host.h"
#include "testing/child_process.h"
#include "testing/scripted_worker.h"
#include "testing/temp_dir.h"

namespace talpex {
namespace svc_host_itest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// svc_host and a fake worker copied into a folder of their own; the test is
// the starter and reads the host's reports from its NOTIFY_SOCKET.
class SvcHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin);
    fs::create_directories(run);
    fs::copy_file(TALPEX_SVC_HOST_BIN, bin / "svc_host");
    ::setenv("TALPEX_RUN_DIR", run.c_str(), 1);
    ::setenv("TALPEX_LOG_DIR", log.c_str(), 1);
    ::setenv("NOTIFY_SOCKET", notify.path().c_str(), 1);
  }
  void TearDown() override { ::unsetenv("NOTIFY_SOCKET"); }

  void launch(const std::string& mode, bool withWorker = true) {
    if (withWorker) fs::copy_file(TALPEX_FAKE_WORKER_BIN, bin / "TalpexService");
    ::setenv("TALPEX_FAKE_WORKER_MODE", mode.c_str(), 1);
    host = std::make_unique<testkit::ChildProcess>(std::vector<std::string>{(bin / "svc_host").string()},
                                                   dir.file("host.out"));
  }

  // Reports up to and including the one that holds `needle`.
  std::vector<std::string> until(const std::string& needle, std::chrono::milliseconds limit = 20s) {
    std::vector<std::string> got;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      auto report = notify.receive(100ms);
      if (!report) continue;
      got.push_back(*report);
      if (report->find(needle) != std::string::npos) break;
    }
    return got;
  }

  std::string socketPath() const { return (run / "TalpexService").string(); }

  // svc_host started as systemd starts it from its socket unit: the socket
  // listens first and goes to svc_host, as descriptor 3 with LISTEN_FDS and
  // LISTEN_PID, at the first connection (systemd-socket-activate). Answers
  // that first connection.
  UniqueFd launchHanded(const std::string& mode) {
    ::setenv("TALPEX_FAKE_WORKER_MODE", mode.c_str(), 1);
    std::vector<std::string> argv{testkit::ChildProcess::find("systemd-socket-activate"), "-l", socketPath()};
    for (const char* name : {"TALPEX_RUN_DIR", "TALPEX_LOG_DIR", "NOTIFY_SOCKET", "TALPEX_FAKE_WORKER_MODE",
                             "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) argv.insert(argv.end(), {"-E", std::string(name) + "=" + value});
    }
    argv.push_back((bin / "svc_host").string());
    host = std::make_unique<testkit::ChildProcess>(argv, dir.file("host.out"));
    for (int i = 0; i < 2000 && !unix_socket::listenerInode(socketPath()); ++i) std::this_thread::sleep_for(10ms);
    auto connected = unix_socket::connect(socketPath(), 5s);
    EXPECT_TRUE(connected.fd.valid()) << testkit::readFile(dir / "host.out");
    return std::move(connected.fd);
  }

  // The reply to one request on `connection`.
  static std::string exchange(int connection, const std::string& request) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    if (worker_frame::writeAll(connection, worker_frame::encode(request), deadline).status != worker_frame::Status::ok) {
      return "(not sent)";
    }
    const auto frame = worker_frame::read(connection, deadline);
    return frame.io.status == worker_frame::Status::ok ? frame.payload : "(no reply)";
  }

  static ino_t fileInode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  std::string logText() const { return testkit::readFile(log / "svc_host.log"); }
  // Whether the service log comes to hold `line` (a step the host takes on
  // its own time).
  bool logShows(const std::string& line) const {
    for (int i = 0; i < 2000 && logText().find(line) == std::string::npos; ++i) std::this_thread::sleep_for(10ms);
    return logText().find(line) != std::string::npos;
  }

  pid_t workerPid() const {
    auto text = logText();
    auto at = text.find("worker started pid=");
    return at == std::string::npos ? -1 : std::stoi(text.substr(at + 19));
  }

  testkit::TempDir dir{"talpex-svc"};
  fs::path bin = dir / "bin";
  fs::path run = dir / "run";
  fs::path log = dir / "log";
  NotifySocket notify{dir.path()};
  std::unique_ptr<testkit::ChildProcess> host;
};

TEST_F(SvcHostTest, RunsUntilStoppedAndEndsTheWorkerFirst) {
  launch("late");
  auto reports = until("READY=1");
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), "STATUS=start pending checkpoint=1\nEXTEND_TIMEOUT_USEC=15000000");
  ASSERT_GE(reports.size(), 4u);  // 100-ms passes for the 500 ms before the late bind
  EXPECT_EQ(reports[2], "STATUS=start pending checkpoint=3\nEXTEND_TIMEOUT_USEC=15000000");
  ASSERT_NE(reports.back().find("READY=1"), std::string::npos);
  const pid_t worker = workerPid();
  ASSERT_GT(worker, 0);
  const unsigned next = static_cast<unsigned>(reports.size());

  ::kill(host->pid(), SIGTERM);
  auto stopping = until("STATUS=stopped");
  ASSERT_EQ(stopping.size(), 3u);
  EXPECT_EQ(stopping[0], fmt::format("STOPPING=1\nSTATUS=stop pending checkpoint={}\nEXTEND_TIMEOUT_USEC=5000000", next));
  EXPECT_EQ(stopping[1], fmt::format("STOPPING=1\nSTATUS=stop pending checkpoint={}\nEXTEND_TIMEOUT_USEC=5000000", next + 1));
  EXPECT_EQ(stopping[2], "STATUS=stopped exit=0\nERRNO=0");
  // A stop is no failure: the unit does not start it again.
  ASSERT_TRUE(host->waitForEnd(10s));
  EXPECT_EQ(host->exitCode(), 0);
  EXPECT_FALSE(testkit::processAlive(worker));
  EXPECT_FALSE(unix_socket::listenerInode((run / "TalpexService").string()));

  const auto text = logText();
  EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF["));
  for (const char* line : {"] worker started pid=", "] service running; named pipe is ready\n", "] service stop requested\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_NE(text.find("path=" + (bin / "TalpexService").string() + "\n"), std::string::npos);
}

TEST_F(SvcHostTest, Outcomes) {
  struct Case {
    std::string mode;
    bool stopWhenReady;
    int exitCode;
    std::string logLine;  // "" = none expected beyond the start line
  };
  // Each a failure: the process ends with status 1, which the unit restarts.
  const std::vector<Case> cases = {
      {"exit0", false, 1067, "worker exited before pipe ready code=0"},
      {"exit7", false, 7, "worker exited before pipe ready code=7"},
      {"crash", false, 134, "worker exited unexpectedly code=134"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove(bin / "TalpexService");
    fs::remove_all(log);
    launch(c.mode);
    auto reports = until("STATUS=stopped");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), fmt::format("STATUS=stopped exit={}\nERRNO={}", c.exitCode, c.exitCode));
    EXPECT_NE(logText().find(c.logLine), std::string::npos) << logText();
    ASSERT_TRUE(host->waitForEnd(10s));
    EXPECT_EQ(host->exitCode(), 1);
    host->stop();
  }
}

TEST_F(SvcHostTest, MissingWorkerStopsWithError2AndLogsNothing) {
  launch("serve", false);
  auto reports = until("STATUS=stopped");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports.back(), "STATUS=stopped exit=2\nERRNO=2");
  EXPECT_FALSE(fs::exists(log / "svc_host.log"));
}

// The worker runs as root: a file that another user, or anyone, may change
// is not run, and the service log says why.
TEST_F(SvcHostTest, AWorkerThatIsNotRootsAloneIsNotRun) {
  {
    std::ifstream map("/proc/self/uid_map");
    std::string inside, outside, count;
    map >> inside >> outside >> count;
    if (count != "4294967295") GTEST_SKIP() << "owners are told apart only in the machine's user namespace";
  }
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> spoil;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"another user's", [](const fs::path& f) { ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0); },
       "owned by uid 65534"},
      {"writable by others", [](const fs::path& f) { fs::permissions(f, fs::perms(0757)); },
       "writable by group or others"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reason.starts_with("owned") && ::geteuid() != 0) continue;  // only root hands a file to another uid
    fs::remove(bin / "TalpexService");
    fs::remove_all(log);
    fs::remove_all(run);
    fs::create_directories(run);
    fs::copy_file(TALPEX_FAKE_WORKER_BIN, bin / "TalpexService");
    c.spoil(bin / "TalpexService");
    launch("serve", false);
    const auto reports = until("STATUS=stopped");
    EXPECT_EQ(reports.empty() ? "(none)" : reports.back(),
              fmt::format("STATUS=stopped exit={}\nERRNO={}", ServiceHost::kRefused, ServiceHost::kRefused));
    EXPECT_NE(logText().find("] worker refused: unsafe file " + (bin / "TalpexService").string() + ": " + c.reason + "\n"),
              std::string::npos)
        << logText();
    EXPECT_EQ(logText().find("worker started"), std::string::npos) << logText();
    EXPECT_FALSE(fs::exists(run / "serving"));  // the fake worker never ran
    ASSERT_TRUE(host->waitForEnd(10s));
    EXPECT_EQ(host->exitCode(), 1);
    host->stop();
  }
}

TEST_F(SvcHostTest, StopWhileStartingIs995) {
  launch("nobind");
  until("checkpoint=3");
  ::kill(host->pid(), SIGTERM);
  auto reports = until("STATUS=stopped");
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), "STATUS=stopped exit=995\nERRNO=995");
  for (const auto& r : reports) EXPECT_EQ(r.find("STOPPING=1"), std::string::npos) << r;
}

TEST_F(SvcHostTest, StaleSocketFileIsNotReadinessAndTimesOutWith1053) {
  testkit::ScriptedWorker::plantStaleSocket((run / "TalpexService").string());
  launch("nobind");
  // 15 s of readiness checks, with room for a loaded sanitizer run.
  auto reports = until("STATUS=stopped", 40s);
  ASSERT_FALSE(reports.empty());
  for (const auto& r : reports) EXPECT_EQ(r.find("READY=1"), std::string::npos);
  EXPECT_EQ(reports.back(), "STATUS=stopped exit=1053\nERRNO=1053");
  EXPECT_NE(logText().find("worker pipe readiness timed out after 15000 ms"), std::string::npos);
}

TEST_F(SvcHostTest, WorkerAndGrandchildAreGoneBeforeStopped) {
  launch("grandchild");
  until("READY=1");
  const pid_t worker = workerPid();
  pid_t grandchild = std::stoi(testkit::readFile(run / "grandchild.pid"));
  ASSERT_TRUE(testkit::processAlive(grandchild));
  ::kill(host->pid(), SIGTERM);
  auto reports = until("STATUS=stopped");
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), "STATUS=stopped exit=0\nERRNO=0");
  EXPECT_FALSE(testkit::processAlive(worker));
  EXPECT_FALSE(testkit::processAlive(grandchild));  // ignored SIGTERM, so it took the SIGKILL
}

// A child of the worker in a group of its own (the core is one) comes to the
// host when the worker goes; it is ended before Stopped, whether the host
// was hung up on (as SIGTERM) or the worker was killed.
TEST_F(SvcHostTest, ChildrenLeftByTheWorkerAreEndedBeforeStopped) {
  struct Case {
    std::string name;
    bool hangUp;  // else the worker is killed
    std::string stopped;
  };
  const std::vector<Case> cases = {
      {"SIGHUP to the host", true, "STATUS=stopped exit=0\nERRNO=0"},
      {"SIGKILL to the worker", false, "STATUS=stopped exit=137\nERRNO=137"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(bin / "TalpexService");
    fs::remove_all(log);
    launch("orphan");
    until("READY=1");
    const pid_t orphan = std::stoi(testkit::readFile(run / "orphan.pid"));
    ASSERT_TRUE(testkit::processAlive(orphan));
    ::kill(c.hangUp ? host->pid() : workerPid(), c.hangUp ? SIGHUP : SIGKILL);
    const auto reports = until("STATUS=stopped");
    EXPECT_EQ(reports.empty() ? "(none)" : reports.back(), c.stopped);
    EXPECT_FALSE(testkit::processAlive(orphan));
    if (testkit::processAlive(orphan)) ::kill(orphan, SIGKILL);
    host->stop();
  }
}

// Under systemd the socket unit listens, the first connection starts the
// service and the socket goes to the worker through the host. The worker
// serves that very socket (the connection made before it ran is answered;
// no socket of its own took the file's place), and the socket's file stays
// when the service stops, for the next connection to start it again.
TEST_F(SvcHostTest, TheWorkerServesTheSocketHandedToTheHostAndLeavesItsFile) {
  fs::copy_file(TALPEX_WORKER_BIN, bin / "TalpexService");
  const UniqueFd first = launchHanded("serve");
  ASSERT_TRUE(first.valid());
  const ino_t file = fileInode(socketPath());
  const auto listener = unix_socket::listenerInode(socketPath());
  ASSERT_TRUE(listener);
  ASSERT_FALSE(until("STATUS=running").empty()) << logText() << testkit::readFile(dir / "host.out");
  EXPECT_EQ(exchange(first.get(), R"({"cmd":"status"})"), R"({"running":false})");
  EXPECT_TRUE(unix_socket::processHoldsSocket(workerPid(), *listener));
  EXPECT_EQ(fileInode(socketPath()), file);

  ::kill(host->pid(), SIGTERM);
  const auto reports = until("STATUS=stopped");
  EXPECT_EQ(reports.empty() ? "(none)" : reports.back(), "STATUS=stopped exit=0\nERRNO=0");
  ASSERT_TRUE(host->waitForEnd(10s));
  EXPECT_EQ(fileInode(socketPath()), file);
}

// The handed socket listens before the worker runs: the host reports the
// service running only once the worker says it serves it (this one takes
// 500 ms to), never merely because the worker holds the descriptor.
TEST_F(SvcHostTest, WithAHandedSocketTheServiceIsReadyOnceTheWorkerSaysItServes) {
  fs::copy_file(TALPEX_FAKE_WORKER_BIN, bin / "TalpexService");
  const UniqueFd first = launchHanded("late");
  ASSERT_TRUE(first.valid());
  ASSERT_FALSE(until("STATUS=running").empty()) << logText();
  EXPECT_TRUE(fs::exists(run / "serving"));
  EXPECT_EQ(exchange(first.get(), R"({"cmd":"status"})"), R"({"ok":true})");
}

namespace {

// Whether the thread is blocked in a poll without a time limit: no wake-up
// until a descriptor turns ready (the kernel's view of its system call).
bool inPollWithoutLimit(pid_t pid, pid_t tid) {
  std::istringstream call(testkit::readFile(fmt::format("/proc/{}/task/{}/syscall", pid, tid)));
  long number = -1;
  std::string fds, count, limit;
  if (!(call >> number >> fds >> count >> limit)) return false;
  const auto value = std::stoull(limit, nullptr, 16);
#ifdef SYS_poll
  if (number == SYS_poll) return (value & 0xffffffffu) == 0xffffffffu;  // int -1
#endif
  return number == SYS_ppoll && value == 0;  // no timespec
}

}  // namespace

TEST_F(SvcHostTest, WhileTheServiceRunsTheHostSleepsUntilAStopOrTheWorkersEnd) {
  launch("serve");
  until("READY=1");
  // The main thread runs the life cycle.
  const pid_t pid = host->pid();
  bool sleeping = false;
  for (int i = 0; i < 500 && !(sleeping = inPollWithoutLimit(pid, pid)); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(sleeping) << testkit::readFile(fmt::format("/proc/{}/task/{}/syscall", pid, pid));
  // And wakes for either.
  ::kill(workerPid(), SIGKILL);
  const auto reports = until("STATUS=stopped");
  EXPECT_EQ(reports.empty() ? "(none)" : reports.back(), "STATUS=stopped exit=137\nERRNO=137");
  EXPECT_NE(logText().find("worker exited unexpectedly code=137"), std::string::npos) << logText();
}

// A restart from new files ends the host with the status the unit restarts,
// only once the worker runs no core: a tunnel that is up stays up until it
// ends. The unit's reload asks for it (the package reloads once systemd has
// loaded the new unit); where no unit runs the host, as here, an upgrade
// that puts a new file in place of the program (dpkg renames it over the
// old one) does too.
TEST_F(SvcHostTest, ARestartEndsTheHostOnceNoCoreRuns) {
  struct Case {
    std::string name;
    bool reload;    // else the program is replaced
    bool coreRuns;  // the fake worker's child stands for a core
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"replaced", false, false, "program replaced"},
      {"replaced while a core runs", false, true, "program replaced"},
      {"reloaded", true, false, "restart requested"},
      {"reloaded while a core runs", true, true, "restart requested"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(bin / "TalpexService");
    fs::remove_all(log);
    launch(c.coreRuns ? "grandchild" : "serve");
    ASSERT_FALSE(until("READY=1").empty());
    if (c.reload) {
      ::kill(host->pid(), SIGUSR1);
    } else {
      fs::copy_file(TALPEX_SVC_HOST_BIN, bin / "svc_host.dpkg-new");
      fs::rename(bin / "svc_host.dpkg-new", bin / "svc_host");
    }
    if (c.coreRuns) {
      ASSERT_TRUE(logShows(c.reason + "; restarting once no core runs")) << logText();
      EXPECT_TRUE(host->running());
      ::kill(std::stoi(testkit::readFile(run / "grandchild.pid")), SIGKILL);
    }
    const auto reports = until("STATUS=stopped");
    EXPECT_EQ(reports.empty() ? "(none)" : reports.back(), "STATUS=stopped exit=0\nERRNO=0");
    ASSERT_TRUE(host->waitForEnd(10s));
    EXPECT_EQ(host->exitCode(), ServiceHost::kRestartStatus);
    EXPECT_NE(logText().find(c.reason + " and no core runs; ending to restart"), std::string::npos) << logText();
    host->stop();
  }
}

// A program removed and not replaced (the package removed, its prerm's stop
// still to come) is no reason to end, nor is a restart then asked for:
// nothing could be started again from it.
TEST_F(SvcHostTest, ARemovedProgramIsNoReasonToEnd) {
  launch("serve");
  ASSERT_FALSE(until("READY=1").empty());
  fs::remove(bin / "svc_host");
  ASSERT_TRUE(logShows("program removed, not replaced; running on")) << logText();
  ::kill(host->pid(), SIGUSR1);
  ASSERT_TRUE(logShows("restart requested, but the program was removed; running on")) << logText();
  EXPECT_TRUE(host->running());
  ::kill(host->pid(), SIGTERM);
  const auto reports = until("STATUS=stopped");
  EXPECT_EQ(reports.empty() ? "(none)" : reports.back(), "STATUS=stopped exit=0\nERRNO=0");
  ASSERT_TRUE(host->waitForEnd(10s));
  EXPECT_EQ(host->exitCode(), 0);
  EXPECT_EQ(logText().find("ending to restart"), std::string::npos) << logText();
}

TEST_F(SvcHostTest, KilledHostTakesTheWorkerWithIt) {
  launch("serve");
  until("READY=1");
  const pid_t worker = workerPid();
  ASSERT_TRUE(testkit::processAlive(worker));
  ::kill(host->pid(), SIGKILL);
  host->stop();
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = !testkit::processAlive(worker);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace svc_host_itest
}  // namespace talpex
