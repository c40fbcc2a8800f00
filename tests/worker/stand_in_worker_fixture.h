#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/ipc/named_pipe_client.h"
#include "app/core/ipc/unix_socket.h"
#include "testing/child_process.h"
#include "testing/foreign_user.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

namespace talpex {

// The worker program copied into a folder of its own, with the script core
// beside it, serving a socket in a temp run folder.
class StandInWorkerTest : public ::testing::Test {
 protected:
  using Clock = std::chrono::steady_clock;

  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directories(bin);
    fs::create_directories(run);
    // As the release lays it out, whatever the umask: the worker runs no
    // core from a folder others may write.
    fs::permissions(bin, fs::perms(0755));
    fs::copy_file(TALPEX_WORKER_BIN, bin / "TalpexService");
    installRules();
    ::setenv("TALPEX_RUN_DIR", run.c_str(), 1);
    ::setenv("TALPEX_LOG_DIR", (dir / "log").c_str(), 1);
    apiPort = testkit::freePort();
    mixedPort = testkit::freePort();
  }

  void TearDown() override {
    // A core, or a process it forked, that outlived its worker (a failed
    // test) must not hold its ports. The script core runs as /dev/fd/<n>:
    // it is known by its configuration, which its forks share.
    for (const pid_t pid : coreProcesses()) ::kill(pid, SIGKILL);
  }

  // The processes running the script core of this test, or forked from it.
  std::vector<pid_t> coreProcesses() const {
    std::vector<pid_t> out;
    const std::string config = (run / "worker" / "core-config.json").string();
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (testkit::readFile(it->path() / "cmdline").find(config) != std::string::npos) out.push_back(std::stoi(name));
    }
    return out;
  }

  // Root's rule data as the release installs it: two files of root's.
  void installRules() {
    std::filesystem::remove_all(rules);
    std::filesystem::create_directory(rules);
    std::filesystem::permissions(rules, std::filesystem::perms(0755));
    for (const char* name : {"geosite.dat", "geoip.dat"}) {
      testkit::writeFile(rules / name, "rules");
      std::filesystem::permissions(rules / name, std::filesystem::perms(0644));
    }
  }

  void installCore(const std::string& mode = "listen") {
    std::filesystem::copy_file(std::filesystem::path(TALPEX_SOURCE_DIR) / "tests/worker/data/fake_xray.py", bin / "xray",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(bin / "xray", std::filesystem::perms(0755));
    testkit::writeFile(bin / "xray.mode", mode);
  }

  // The installed rule data, which a root caller's core reads (the worker is
  // told where it is).
  const std::filesystem::path& installedRules() const { return rules; }

  // Lets a core of another uid reach its program, run and log folders and
  // its record (the temp folder is root's and 0700).
  void openToOtherUsers() {
    ::chmod(dir.path().c_str(), 0711);
    testkit::writeFile(bin / "xray-record.json", "");
    ::chmod((bin / "xray-record.json").c_str(), 0666);
  }

  // `launcher`: a command that runs the worker (as another user, under a limit).
  void startWorker(std::vector<std::string> launcher = {}) {
    launcher.insert(launcher.end(), {(bin / "TalpexService").string(), "--rules", rules.string()});
    worker = std::make_unique<testkit::ChildProcess>(std::move(launcher), dir.file("worker.log"));
    // The worker's start-up, not a timing under test: generous for a loaded sanitizer run.
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (!serving() && worker->running() && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // This worker's own listener is at the socket path (not one left by an earlier worker).
  bool serving() const {
    const auto inode = unix_socket::listenerInode((run / "TalpexService").string());
    return inode && unix_socket::processHoldsSocket(worker->pid(), *inode);
  }

  Json config(const std::string& listen = "127.0.0.1") const {
    return Json{{"log", {{"loglevel", "warning"}, {"access", "/tmp/access.log"}, {"error", "/etc/evil.log"}}},
                {"env", {{"xray.location.asset", "/evil"}}},
                {"api", {{"tag", "api"}, {"listen", "127.0.0.1:" + std::to_string(apiPort)}}},
                {"inbounds",
                 {{{"tag", "tun-in"}, {"protocol", "tun"}},
                  {{"tag", "mixed-main"}, {"listen", listen}, {"port", mixedPort}, {"protocol", "mixed"}}}}};
  }

  Json send(const Json& request) { return testkit::runTask(client.send(request, std::chrono::seconds(3), std::chrono::seconds(20))); }

  // The same request from another local user, over the raw socket.
  Json sendAs(uid_t uid, const Json& request) {
    return testkit::foreign_user::exchange(uid, (run / "TalpexService").string(), request);
  }

  std::string failureOf(const Json& request) {
    try {
      send(request);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no failure)";
  }

  // What the core wrote of its run, once whole: the worker answers a start
  // as soon as the core runs, which may be before the core has written it
  // (a large configuration to read, a loaded machine).
  Json record() const {
    const auto until = Clock::now() + std::chrono::seconds(20);
    for (;;) {
      const std::string text = testkit::readFile(bin / "xray-record.json");
      const bool whole = Json::accept(text);
      if (whole || Clock::now() >= until) return json_read::parse(text);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // The core that wrote the record last; -1 when none did.
  pid_t corePid() const {
    const std::string text = testkit::readFile(bin / "xray-record.json");
    if (text.empty()) return -1;
    return record().value("pid", -1);
  }

  // A number from the worker's /proc status ("VmRSS" in kB, "Threads").
  long workerStatus(const std::string& field) const {
    std::ifstream in("/proc/" + std::to_string(worker->pid()) + "/status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
  }

  testkit::TempDir dir{"talpex-worker"};
  std::filesystem::path bin = dir / "bin";
  std::filesystem::path run = dir / "run";
  std::filesystem::path rules = dir / "rules";
  unsigned apiPort = 0;
  unsigned mixedPort = 0;
  std::unique_ptr<testkit::ChildProcess> worker;
  NamedPipeClient client{(run / "TalpexService").string()};
};

// The worker as callers of other uids reach it; skipped where none can be
// made. The core runs in `coreMode` (the script core's modes).
class ForeignCallersTest : public StandInWorkerTest {
 protected:
  static constexpr uid_t kUserA = testkit::foreign_user::kNobody;
  static constexpr uid_t kUserB = testkit::foreign_user::kNobody - 1;
  inline static const Json kStatus = {{"cmd", "status"}};
  inline static const Json kStop = {{"cmd", "stop"}};

  explicit ForeignCallersTest(std::string coreMode = "listen") : _coreMode(std::move(coreMode)) {}

  void SetUp() override {
    if (!testkit::foreign_user::available()) GTEST_SKIP() << testkit::foreign_user::skipReason;
    StandInWorkerTest::SetUp();
    installCore(_coreMode);
    openToOtherUsers();
  }

  Json start() const { return {{"cmd", "start"}, {"config", config()}}; }

  // Waits until `done` holds, at most `limit` (a process's end, not a timing
  // under test). The answer is the last check's: a check may send a request,
  // and a second one at once may find the worker not yet past the first.
  static bool within(std::chrono::seconds limit, const std::function<bool()>& done) {
    const auto until = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

 private:
  std::string _coreMode;
};

}  // namespace talpex
