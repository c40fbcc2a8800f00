// One started task, many waiters; a waiter that gives up leaves it running.
#include <gtest/gtest.h>

#include "app/core/runtime/shared_task.h"
#include "app/core/runtime/timeout.h"
#include "testing/virtual_clock.h"

namespace shared_task_test {

using namespace talpex;
using namespace std::chrono_literals;

// Time moves only through clock.advance, so the order of results is fixed. The shared task needs 5
// s and the third waiter allows 1 s, so the give-up must come first and leave the run going for
// the other two.
TEST(SharedTask, WaitersShareOneRunAndAGivenUpWaiterDoesNotStopIt) {
  asio::io_context io;
  testkit::VirtualClock clock{io};
  int runs = 0;
  auto shared = SharedTask<int>::start(io.get_executor(), spawn::invoke([&]() -> Task<int> {
    ++runs;
    co_await clock.sleepFor(5s);
    co_return 42;
  }));
  std::vector<std::string> seen;
  for (int i = 0; i < 2; ++i) {
    spawn::start(io.get_executor(), spawn::invoke([&]() -> Task<void> {
      seen.push_back(std::to_string(co_await shared.wait()));
    }));
  }
  // This one gives up after 1 s.
  spawn::start(io.get_executor(), spawn::invoke([&]() -> Task<void> {
    auto limited = timeout::within(clock, 1s, shared.wait(), "impatient");
    try {
      co_await std::move(limited);
    } catch (const TimeoutError&) {
      seen.push_back("gave up");
    }
  }));
  // At 2 s the 1 s limit has passed and the 5 s sleep has not: only the impatient waiter has
  // written, and the task is still running.
  clock.advance(2s);
  EXPECT_EQ(seen, std::vector<std::string>{"gave up"});
  EXPECT_FALSE(shared.done());
  // The clock now stands at 6 s, past the end of the sleep. runs stays 1 because waiting joins the
  // started run instead of starting another.
  clock.advance(4s);
  EXPECT_EQ(seen, (std::vector<std::string>{"gave up", "42", "42"}));
  EXPECT_EQ(runs, 1);

  // A late waiter gets the kept result at once.
  spawn::start(io.get_executor(), spawn::invoke([&]() -> Task<void> { seen.push_back(std::to_string(co_await shared.wait())); }));
  clock.poll();
  EXPECT_EQ(seen.back(), "42");
}

TEST(SharedTask, AWaitOutlivesTheHandleItWasMadeFrom) {
  asio::io_context io;
  testkit::VirtualClock clock{io};
  // A lambda coroutine reads its captures from the closure, not from its own frame. Since answer()
  // is called directly, the closure has to be a named local that outlives both runs.
  const auto answer = [&]() -> Task<int> {
    co_await clock.sleepFor(1s);
    co_return 42;
  };
  const auto started = [&] { return SharedTask<int>::start(io.get_executor(), answer()); };
  std::vector<int> seen;
  // A temporary's wait, made first and awaited by name.
  spawn::start(io.get_executor(), spawn::invoke([&]() -> Task<void> {
    auto wait = started().wait();
    seen.push_back(co_await std::move(wait));
  }));
  // A handle dropped before its wait has started.
  auto shared = started();
  auto wait = shared.wait();
  // This drops the handle before the wait's body has run, so the wait itself has to keep the
  // task's state alive.
  shared = SharedTask<int>();
  // Captures of a non-mutable lambda are const. The shared_ptr gives access to a non-const Task,
  // which can still be moved from when it is awaited.
  spawn::start(io.get_executor(), spawn::invoke([&, wait = std::make_shared<Task<int>>(std::move(wait))]() -> Task<void> {
    seen.push_back(co_await std::move(*wait));
  }));
  clock.advance(1s);
  EXPECT_EQ(seen, (std::vector<int>{42, 42}));
}

TEST(SharedTask, EveryWaiterGetsTheException) {
  asio::io_context io;
  testkit::VirtualClock clock{io};
  auto shared = SharedTask<void>::start(io.get_executor(), spawn::invoke([&]() -> Task<void> {
    co_await clock.sleepFor(1s);
    throw StateError("boom");
  }));
  int caught = 0;
  bool doneAction = false;
  // Registered while the task is still asleep; the action has to run even though the task ends by
  // throwing.
  shared.whenDone([&] { doneAction = true; });
  for (int i = 0; i < 2; ++i) {
    spawn::start(io.get_executor(), spawn::invoke([&]() -> Task<void> {
      try {
        // The stored exception is rethrown in each waiter separately, so one catching it does not
        // use it up for the other.
        co_await shared.wait();
      } catch (const StateError&) {
        ++caught;
      }
    }));
  }
  clock.advance(1s);
  EXPECT_EQ(caught, 2);
  EXPECT_TRUE(doneAction);
}

}  // namespace shared_task_test
