// ChildGroup's end descriptor: a wait in poll() for the leader's end; a
// program run by descriptor; sockets handed on.
#include "app/platform/linux/child_group.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/core/ipc/unix_socket.h"
#include "testing/temp_dir.h"

namespace talpex {
namespace child_group_test {
namespace {

// Whether `fd` turns readable within `limitMs`.
bool readableWithin(int fd, int limitMs) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, limitMs) == 1 && (p.revents & POLLIN) != 0;
}

TEST(ChildGroupTest, TheEndDescriptorTurnsReadableWhenTheLeaderEnds) {
  int error = 0;
  ChildGroup::LaunchPlan plan;
  plan.program = "/bin/sleep";
  plan.args = {"30"};
  auto group = ChildGroup::start(plan, error);
  ASSERT_EQ(error, 0);
  ASSERT_GE(group.leaderEndFd(), 0);
  EXPECT_FALSE(readableWithin(group.leaderEndFd(), 0));
  EXPECT_TRUE(group.leaderRunning());

  group.signal(SIGTERM);
  ASSERT_TRUE(readableWithin(group.leaderEndFd(), 10'000));
  EXPECT_FALSE(group.leaderRunning());
  EXPECT_EQ(group.exitCode(), 128 + SIGTERM);

  // Moved with the group.
  const int fd = group.leaderEndFd();
  ChildGroup moved = std::move(group);
  EXPECT_EQ(moved.leaderEndFd(), fd);
  EXPECT_EQ(group.leaderEndFd(), -1);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
}

TEST(ChildGroupTest, AFailedStartHasNoEndDescriptor) {
  int error = 0;
  ChildGroup::LaunchPlan plan;
  plan.program = "/nonexistent/program";
  auto group = ChildGroup::start(plan, error);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(group.leaderEndFd(), -1);
}

// Runs `plan` with its output into `out` and answers what it wrote once it ended.
std::string outputOf(ChildGroup::LaunchPlan plan, const std::filesystem::path& out) {
  const UniqueFd file(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  plan.outputFd = file.get();
  int error = 0;
  auto group = ChildGroup::start(plan, error);
  EXPECT_EQ(error, 0);
  if (error != 0) return "";
  EXPECT_TRUE(readableWithin(group.leaderEndFd(), 10'000));
  return testkit::readFile(out);
}

// What runs is the file the descriptor was opened on, whatever is at its
// path by then; a script's interpreter reaches it, and a binary is given no
// descriptor beyond its three.
TEST(ChildGroupTest, AProgramRunByDescriptorIsTheFileThatWasOpened) {
  testkit::TempDir dir("talpex-child");
  const auto script = dir / "program";
  testkit::writeFile(script, "#!/bin/sh\necho opened\n");
  std::filesystem::permissions(script, std::filesystem::perms(0755));
  const UniqueFd opened(::open(script.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  ASSERT_TRUE(opened.valid());
  testkit::writeFile(dir / "other", "#!/bin/sh\necho swapped\n");
  std::filesystem::permissions(dir / "other", std::filesystem::perms(0755));
  std::filesystem::rename(dir / "other", script);

  ChildGroup::LaunchPlan plan;
  plan.program = script.string();
  plan.programFd = opened.get();
  EXPECT_EQ(outputOf(plan, dir / "script.out"), "opened\n");

  const UniqueFd ls(::open("/bin/ls", O_PATH | O_CLOEXEC));
  ASSERT_TRUE(ls.valid());
  plan.program = "/bin/ls";
  plan.programFd = ls.get();
  plan.args = {"-1", "/proc/self/fd"};
  // 3 is the one ls opens to list them.
  EXPECT_EQ(outputOf(plan, dir / "ls.out"), "0\n1\n2\n3\n");
}

// As a service manager hands them: the sockets at 3, 4, ... in the plan's
// order, LISTEN_FDS their count and LISTEN_PID the child's own pid (not the
// starter's, nor a stale value), no other LISTEN_ variable and no other
// descriptor.
TEST(ChildGroupTest, HandedSocketsArePlacedFromThreeWithTheChildsOwnPid) {
  testkit::TempDir dir("talpex-child");
  const UniqueFd first = unix_socket::listen(dir.file("first"), 0600);
  const UniqueFd second = unix_socket::listen(dir.file("second"), 0600);
  auto inode = [](int fd) {
    struct stat st {};
    EXPECT_EQ(::fstat(fd, &st), 0);
    return std::to_string(st.st_ino);
  };
  ChildGroup::LaunchPlan plan;
  plan.program = "/bin/sh";
  plan.args = {"-c", R"(echo "$LISTEN_FDS ${LISTEN_FDNAMES-none}"; [ "$LISTEN_PID" = $$ ] && echo own-pid;)"
                     R"(readlink /proc/$$/fd/3 /proc/$$/fd/4; ls /proc/$$/fd)"};
  plan.environment = {"PATH=/usr/bin:/bin", "LISTEN_PID=1", "LISTEN_FDS=5", "LISTEN_FDNAMES=stale"};
  // The later descriptor first: placing it at 3 must not close the other.
  plan.listenFds = {second.get(), first.get()};
  EXPECT_EQ(outputOf(plan, dir / "out"), "2 none\nown-pid\nsocket:[" + inode(second.get()) + "]\nsocket:[" +
                                             inode(first.get()) + "]\n0\n1\n2\n3\n4\n");
}

}  // namespace
}  // namespace child_group_test
}  // namespace talpex
