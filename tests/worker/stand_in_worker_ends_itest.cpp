// Nothing outlives a core: the script core leaves a process in a session of
// its own and one forked twice out of it, both holding its listening
// sockets; when the core is stopped, or dies on its own with no request
// after it, none of them is left, and the next user's core gets the ports.
// With the worker in a cgroup handed to it (a test subtree of the unified
// and of the name=systemd hierarchy, as the service's unit delegates one),
// each core runs in a cgroup of its own that is ended; without, the worker's
// sweep of its children ends them.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/scoped_variable.h"
#include "testing/test_cgroup.h"
#include "tests/worker/stand_in_worker_fixture.h"
#include "worker/stand_in_worker.h"

namespace talpex {
namespace stand_in_worker_ends_itest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace foreign_user = testkit::foreign_user;

class CoreEndsTest : public ForeignCallersTest {
 protected:
  CoreEndsTest() : ForeignCallersTest("spawn") {}

  // A field of /proc/<pid>/status ("Uid" gives the real uid first).
  static std::string statusField(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(field + ":", 0) == 0) {
        std::istringstream value(line.substr(field.size() + 1));
        std::string first;
        value >> first;
        return first;
      }
    }
    return "";
  }

  // The processes of `uid`, ended ones waiting to be reaped among them.
  static std::vector<pid_t> processesOf(uid_t uid) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (statusField(std::stoi(name), "Uid") == std::to_string(uid)) out.push_back(std::stoi(name));
    }
    return out;
  }

  // Starts the worker, in `cgroup` when given (as the service's unit starts
  // it in the cgroup it delegates).
  void startWorkerIn(const std::optional<fs::path>& cgroup) {
    if (!cgroup) return startWorker();
    const testkit::ScopedVariable delegated(StandInWorker::kCgroupsVariable, StandInWorker::kCgroupsDelegated);
    startWorker({"/bin/sh", "-c", "echo $$ > \"$0/cgroup.procs\" && exec \"$1\"", cgroup->string()});
  }

  // A core of a uid of its own, left by each way a core ends: nothing of it
  // is left within 5 s, and another user's start gets its ports. With a
  // cgroup, its processes ran in the core's own cgroup below `cgroup`, which
  // is gone afterwards.
  void endEachWay(const std::optional<fs::path>& cgroup) {
    // Of the test's pid, so that no other test's processes share it.
    const uid_t own = 20000 + static_cast<uid_t>(::getpid()) % 20000;
    for (const bool stopped : {true, false}) {
      SCOPED_TRACE(stopped ? "stopped" : "died on its own");
      ASSERT_EQ(sendAs(own, start()).value("running", false), true);
      ASSERT_TRUE(within(10s, [&] { return processesOf(own).size() == 4; }))  // core, two forks, one ended
          << processesOf(own).size();
      if (cgroup) {
        for (const pid_t pid : processesOf(own)) {
          if (statusField(pid, "State") == "Z") continue;  // the fork that ended
          const std::string in = testkit::readFile("/proc/" + std::to_string(pid) + "/cgroup");
          EXPECT_NE(in.find(":/" + cgroup->filename().string() + "/core-"), std::string::npos) << in;
        }
      }
      if (stopped) {
        EXPECT_EQ(sendAs(own, kStop), Json({{"running", false}}));
      } else {
        ASSERT_EQ(::kill(corePid(), SIGKILL), 0);  // and nothing sent after it
      }
      EXPECT_TRUE(within(5s, [&] { return processesOf(own).empty(); })) << processesOf(own).size();
      if (cgroup) {
        EXPECT_TRUE(within(5s, [&] {
          for (const auto& entry : fs::directory_iterator(*cgroup)) {
            if (entry.is_directory()) return false;
          }
          return true;
        }));
      }
      const Json next = sendAs(kUserB, start());
      EXPECT_EQ(next.value("running", false), true) << next.dump();
      EXPECT_EQ(send(kStop), Json({{"running", false}}));
    }
  }
};

TEST_F(CoreEndsTest, WithoutACgroupTheWorkersSweepEndsWhatCameFromTheCore) {
  startWorker();
  endEachWay(std::nullopt);
  EXPECT_EQ(testkit::readFile(dir / "worker.log").find("cgroup"), std::string::npos);
}

// The worker in a test cgroup of the hierarchy given, told that it is its own.
class CoreCgroupTest : public CoreEndsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CoreCgroupTest, EachCoreHasACgroupOfItsOwn) {
  const bool unified = GetParam();
  const auto mount = testkit::TestCgroup::mountOf(unified);
  if (!mount) GTEST_SKIP() << "no such cgroup hierarchy mounted";
  const testkit::TestCgroup cgroup(*mount, "talpex-test-" + std::to_string(::getpid()));
  startWorkerIn(cgroup.folder());
  const std::string said = "each core runs in a cgroup of its own below " + cgroup.folder().string() +
                           (unified ? " (cgroup v2)" : " (name=systemd)");
  ASSERT_NE(testkit::readFile(dir / "worker.log").find(said), std::string::npos)
      << testkit::readFile(dir / "worker.log");
  endEachWay(cgroup.folder());
}

INSTANTIATE_TEST_SUITE_P(Hierarchies, CoreCgroupTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unified" : "NameSystemd"; });

}  // namespace
}  // namespace stand_in_worker_ends_itest
}  // namespace talpex
