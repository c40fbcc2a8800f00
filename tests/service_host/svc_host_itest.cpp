#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/core/ipc/notify_socket.h"
#include "app/core/ipc/unix_socket.h"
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

  std::string logText() const { return testkit::readFile(log / "svc_host.log"); }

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

// An upgrade puts new files in place of the running programs (dpkg renames
// each over the old one). The host ends, with the status the unit restarts,
// only once the worker runs no core: a tunnel that is up stays up until it
// ends.
TEST_F(SvcHostTest, AReplacedProgramEndsForARestartOnceNoCoreRuns) {
  struct Case {
    std::string mode;
    bool coreRuns;  // the fake worker's child stands for a core
  };
  for (const Case& c : {Case{"serve", false}, Case{"grandchild", true}}) {
    SCOPED_TRACE(c.mode);
    fs::remove(bin / "TalpexService");
    fs::remove_all(log);
    launch(c.mode);
    ASSERT_FALSE(until("READY=1").empty());
    fs::copy_file(TALPEX_SVC_HOST_BIN, bin / "svc_host.dpkg-new");
    fs::rename(bin / "svc_host.dpkg-new", bin / "svc_host");
    if (c.coreRuns) {
      const std::string waiting = "program replaced; restarting once no core runs";
      for (int i = 0; i < 1000 && logText().find(waiting) == std::string::npos; ++i) std::this_thread::sleep_for(10ms);
      ASSERT_NE(logText().find(waiting), std::string::npos) << logText();
      EXPECT_TRUE(host->running());
      ::kill(std::stoi(testkit::readFile(run / "grandchild.pid")), SIGKILL);
    }
    const auto reports = until("STATUS=stopped");
    EXPECT_EQ(reports.empty() ? "(none)" : reports.back(), "STATUS=stopped exit=0\nERRNO=0");
    ASSERT_TRUE(host->waitForEnd(10s));
    EXPECT_EQ(host->exitCode(), ServiceHost::kRestartStatus);
    EXPECT_NE(logText().find("program replaced and no core runs; ending to restart"), std::string::npos) << logText();
    host->stop();
  }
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
