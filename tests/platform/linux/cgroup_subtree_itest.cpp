// A cgroup subtree on this machine's own hierarchies (a test cgroup standing
// in for the one systemd delegates): a child that moved itself into a
// cgroup of its own is ended with all it started, and nothing above the
// subtree is ever ended, whatever name it is asked to end.
#include "app/platform/linux/cgroup_subtree.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/core/runtime/errors.h"
#include "app/platform/linux/child_group.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"
#include "testing/test_cgroup.h"

namespace talpex {
namespace cgroup_subtree_itest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The processes in cgroup folder `cgroup`.
std::string membersOf(const fs::path& cgroup) { return testkit::readFile(cgroup / "cgroup.procs"); }

// Each member's state, for a failure: what kept it from ending.
std::string statesOf(const fs::path& cgroup) {
  std::istringstream members(membersOf(cgroup));
  std::string out;
  for (std::string pid; std::getline(members, pid);) {
    out += testkit::readFile("/proc/" + pid + "/stat") + " wchan=" + testkit::readFile("/proc/" + pid + "/wchan") + "\n";
  }
  return out;
}

class CgroupSubtreeItest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a cgroup";
    mount = testkit::TestCgroup::mountOf(GetParam());
    if (!mount) GTEST_SKIP() << (GetParam() ? "no cgroup2 hierarchy mounted" : "no name=systemd hierarchy mounted");
    top.emplace(*mount, "talpex-test-" + std::to_string(::getpid()));
  }

  std::optional<fs::path> mount;
  std::optional<testkit::TestCgroup> top;
};

TEST_P(CgroupSubtreeItest, AChildsCgroupIsEndedWithAllItStarted) {
  std::string why;
  const auto subtree = CgroupSubtree::open({top->folder(), GetParam()}, why);
  ASSERT_TRUE(subtree) << why;
  const UniqueFd procs = subtree->make("child-1");
  // The child leaves its group and session twice over, as a debugger's fork would.
  ChildGroup::LaunchPlan plan;
  plan.program = "/bin/sh";
  plan.args = {"-c", "setsid sh -c 'setsid sleep 60 & sleep 60' & exec sleep 60"};
  plan.cgroupProcsFd = procs.get();
  const UniqueFd quiet(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  plan.outputFd = quiet.get();
  int error = 0;
  auto child = ChildGroup::start(plan, error);
  ASSERT_EQ(error, 0);
  // Whatever the test's outcome, nothing of the child's stays.
  const std::unique_ptr<ChildGroup, void (*)(ChildGroup*)> ended(&child, [](ChildGroup* c) { c->end(1s); });
  const fs::path cgroup = top->folder() / "child-1";
  // Generous: a loaded machine may take long to start three programs.
  const auto until = std::chrono::steady_clock::now() + 30s;
  auto count = [&] {
    const std::string members = membersOf(cgroup);
    return std::count(members.begin(), members.end(), '\n');
  };
  while (count() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  ASSERT_GE(count(), 3) << membersOf(cgroup);

  EXPECT_TRUE(subtree->end("child-1", 30s)) << statesOf(cgroup);
  EXPECT_FALSE(fs::exists(cgroup));
  EXPECT_FALSE(child.leaderRunning());
  EXPECT_EQ(child.exitCode(), 128 + SIGKILL);
  // Gone already is no failure.
  EXPECT_TRUE(subtree->end("child-1", 1s));
}

TEST_P(CgroupSubtreeItest, NothingAboveTheSubtreeIsEverEnded) {
  // The subtree one level down, so that what lies above it is the test's own.
  fs::create_directory(top->folder() / "inner");
  std::string why;
  const auto subtree = CgroupSubtree::open({top->folder() / "inner", GetParam()}, why);
  ASSERT_TRUE(subtree) << why;
  // A process in the cgroup above the subtree.
  const std::string script = "echo $$ > '" + (top->folder() / "cgroup.procs").string() + "' && exec sleep 60";
  testkit::ChildProcess above({"/bin/sh", "-c", script}, "/dev/null");
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (membersOf(top->folder()).empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(membersOf(top->folder()).empty());

  for (const std::string name : {"..", ".", "../inner", "", "a/.."}) {
    EXPECT_FALSE(subtree->end(name, 1s)) << name;
    EXPECT_THROW(subtree->make(name), Error) << name;
  }
  subtree->endAll("", 1s);
  EXPECT_TRUE(above.running());
  EXPECT_TRUE(fs::exists(top->folder() / "inner"));
}

INSTANTIATE_TEST_SUITE_P(Hierarchies, CgroupSubtreeItest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unified" : "NameSystemd"; });

}  // namespace
}  // namespace cgroup_subtree_itest
}  // namespace talpex
