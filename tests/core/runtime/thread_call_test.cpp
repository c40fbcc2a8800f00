// Blocking jobs out on their threads are counted per loop, from the launch
// until the job has let go of the loop, so the loop's owner can wait for
// them before freeing it.
#include "app/core/runtime/thread_call.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/core/runtime/spawn.h"
#include "testing/task_outcome.h"

namespace talpex {
namespace thread_call_test {
namespace {

using namespace std::chrono_literals;

TEST(ThreadCallTest, AJobCountsAsOutUntilItsResultIsPostedBack) {
  asio::io_context io;
  std::promise<void> release;
  auto held = release.get_future().share();
  auto out = testkit::launch(io.get_executor(), thread_call::run<int>([held] {
                               held.wait();
                               return 5;
                             }));
  io.poll();  // the coroutine starts and launches the job
  EXPECT_FALSE(thread_call::waitForJobs(io, 20ms));
  release.set_value();
  EXPECT_TRUE(thread_call::waitForJobs(io, 5s));
  // The result waits in the loop, which is still there to take it.
  auto done = testkit::finish(io, out);
  EXPECT_EQ(done.value, 5);
}

TEST(ThreadCallTest, AJobALauncherDropsUnrunIsNoLongerOut) {
  asio::io_context io;
  thread_call::Job kept;
  auto out = testkit::launch(io.get_executor(),
                             thread_call::run<int>([] { return 1; }, [&kept](thread_call::Job job) { kept = std::move(job); }));
  io.poll();
  EXPECT_FALSE(thread_call::waitForJobs(io, 0ms));
  kept = nullptr;  // the queue that held it went away
  EXPECT_TRUE(thread_call::waitForJobs(io, 0ms));
  EXPECT_FALSE(out->done);
}

TEST(ThreadCallTest, EachLoopCountsItsOwnJobs) {
  asio::io_context busy;
  asio::io_context idle;
  std::promise<void> release;
  auto held = release.get_future().share();
  auto out = testkit::launch(busy.get_executor(), thread_call::run<int>([held] {
                               held.wait();
                               return 1;
                             }));
  busy.poll();
  EXPECT_TRUE(thread_call::waitForJobs(idle, 0ms));
  EXPECT_FALSE(thread_call::waitForJobs(busy, 0ms));
  release.set_value();
  EXPECT_TRUE(thread_call::waitForJobs(busy, 5s));
  testkit::finish(busy, out);
}

TEST(ThreadCallTest, AJobMayLetGoOfItsPlaceAfterItsLoopIsGone) {
  // A loop nobody waited for (a test's private one) is freed while a copy of
  // its job still holds the place; giving it back must not touch the loop.
  thread_call::Job kept;
  {
    asio::io_context io;
    auto out = testkit::launch(io.get_executor(), thread_call::run<int>([] { return 3; }, [&kept](thread_call::Job job) {
                                 kept = job;
                                 std::thread(std::move(job)).detach();
                               }));
    EXPECT_EQ(testkit::finish(io, out).value, 3);
  }
  kept = nullptr;
}

TEST(ThreadCallTest, ALoopFreedWithAJobOutTakesItsWaiterAndTheResultIsDropped) {
  std::promise<void> release;
  auto held = release.get_future().share();
  std::thread worker;
  struct Sentinel {
    bool* gone;
    ~Sentinel() { *gone = true; }
  };
  bool waiterGone = false;
  bool resumed = false;
  {
    asio::io_context io;
    spawn::start(io.get_executor(), spawn::invoke([&]() -> Task<void> {
      Sentinel sentinel{&waiterGone};
      auto call = thread_call::run<int>(
          [held] {
            held.wait();
            return 3;
          },
          [&worker](thread_call::Job job) { worker = std::thread(std::move(job)); });
      co_await std::move(call);
      resumed = true;
    }));
    io.poll();  // the job is out, its waiter suspended
    EXPECT_FALSE(thread_call::waitForJobs(io, 0ms));
  }
  // The waiting coroutine went with its loop, on this thread.
  EXPECT_TRUE(waiterGone);
  // The job ends after its loop: its result has nowhere to go and is dropped.
  release.set_value();
  worker.join();
  EXPECT_FALSE(resumed);
}

}  // namespace
}  // namespace thread_call_test
}  // namespace talpex
