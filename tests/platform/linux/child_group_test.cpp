// ChildGroup's end descriptor: a wait in poll() for the leader's end.
#include "app/platform/linux/child_group.h"

#include <poll.h>
#include <signal.h>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace child_group_test
}  // namespace talpex
