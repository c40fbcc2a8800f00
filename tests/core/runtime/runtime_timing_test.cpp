// The virtual clock, timers, the time-out helper and the spawn helper.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"
#include "app/core/runtime/timeout.h"
#include "testing/virtual_clock.h"

namespace runtime_timing_test {

using namespace talpex;
using namespace std::chrono_literals;

namespace {

// The order of the members matters: clock and ex are initialised from io, so io has to be declared
// first, and it is then destroyed last.
struct Harness {
  asio::io_context io;
  testkit::VirtualClock clock{io};
  Executor ex = io.get_executor();
};

}  // namespace

TEST(VirtualClock, FiresTimersInDeadlineOrderOnlyAsTimeAdvances) {
  Harness h;
  std::vector<int> fired;
  auto t1 = h.clock.makeTimer(h.ex);
  auto t2 = h.clock.makeTimer(h.ex);
  // The handler is also called for a cancelled timer, with an error code, so only a call without
  // one counts as fired. The 30 s timer is started first to show that the order comes from the
  // deadlines.
  t1->start(30s, [&](auto ec) { if (!ec) fired.push_back(30); });
  t2->start(10s, [&](auto ec) { if (!ec) fired.push_back(10); });
  h.clock.advance(9s);
  EXPECT_TRUE(fired.empty());
  // 9 s and 1 s reach the deadline exactly, which is enough to fire it.
  h.clock.advance(1s);
  EXPECT_EQ(fired, (std::vector<int>{10}));
  h.clock.advance(20s);
  EXPECT_EQ(fired, (std::vector<int>{10, 30}));
}

TEST(VirtualClock, CancelledTimerReportsAbortedAndNeverFires) {
  Harness h;
  boost::system::error_code got;
  int calls = 0;
  auto t = h.clock.makeTimer(h.ex);
  t->start(5s, [&](auto ec) { got = ec; ++calls; });
  t->cancel();
  h.clock.advance(10s);
  // One call in all, the one for the cancellation: moving time past the old 5 s deadline must not
  // bring a second.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got, asio::error::operation_aborted);
}

TEST(VirtualClock, WorkStartedByAHandlerRunsBeforeTheNextDeadline) {
  Harness h;
  std::vector<std::string> order;
  spawn::start(h.ex, spawn::invoke([&]() -> Task<void> {
    for (int i = 0; i < 3; ++i) {
      co_await h.clock.sleepFor(60s);
      order.push_back("tick" + std::to_string(i));
    }
  }));
  // Deadlines fall at 60, 120 and 180 s, so 150 s lets two ticks through. The second sleep exists
  // only once the first tick's code has run, so the clock must run ready work before it moves on,
  // or the deadline at 120 would be missed.
  h.clock.advance(150s);
  EXPECT_EQ(order, (std::vector<std::string>{"tick0", "tick1"}));
  // Moves on as far as there are timers waiting, which brings the third tick.
  h.clock.runUntilIdle();
  EXPECT_EQ(order.size(), 3u);
  // Steady time moved exactly from deadline to deadline.
  EXPECT_EQ(h.clock.pendingTimers(), 0u);
}

TEST(VirtualClock, WallClockCanStepBackWhileSteadyTimeGoesOn) {
  Harness h;
  const auto wall0 = h.clock.wallNow();
  const auto steady0 = h.clock.steadyNow();
  // The wall clock ends 47:59:59 behind where it began, while the steady clock has moved on by the
  // 1 s alone. Deadlines must be measured on the steady one.
  h.clock.stepWall(-std::chrono::hours(48));
  h.clock.advance(1s);
  EXPECT_EQ(h.clock.steadyNow() - steady0, 1s);
  EXPECT_LT(h.clock.wallNow(), wall0);
}

TEST(Timeout, OperationThatFinishesFirstWins) {
  Harness h;
  std::optional<int> result;
  spawn::start(h.ex, spawn::invoke([&]() -> Task<void> {
    // The lambda is kept in a local of the awaiting coroutine because its captures live in the
    // lambda object, which must exist until the task made from it is done.
    auto op = [&]() -> Task<int> {
      co_await h.clock.sleepFor(2s);
      co_return 7;
    };
    // The operation needs 2 s of the 5 s allowed, so its result comes through and the message
    // "slow" is not used.
    result = co_await timeout::within(h.clock, 5s, spawn::invoke(op), "slow");
  }));
  h.clock.runUntilIdle();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 7);
}

TEST(Timeout, OperationThatFailsFirstPassesItsErrorOnAtOnce) {
  Harness h;
  std::string text;
  spawn::start(h.ex, spawn::invoke([&]() -> Task<void> {
    auto op = [&]() -> Task<int> {
      co_await h.clock.sleepFor(1s);
      throw StateError("refused");
    };
    try {
      co_await timeout::within(h.clock, 15s, spawn::invoke(op), "slow");
    } catch (const std::exception& e) {
      text = errors::describe(e);
    }
  }));
  // Only 1 s of the 15 s passes. Were the error held back until the time-out, text would still be
  // empty here.
  h.clock.advance(1s);
  EXPECT_EQ(text, "Bad state: refused");
  // The unused 15 s timer must be gone as well; left behind, it would keep the loop busy after the
  // result is known.
  EXPECT_EQ(h.clock.pendingTimers(), 0u);
}

TEST(Timeout, TimerThatFiresFirstCancelsTheOperationAndThrowsTimeout) {
  Harness h;
  std::string text;
  bool opCancelled = false;
  spawn::start(h.ex, spawn::invoke([&]() -> Task<void> {
    auto op = [&]() -> Task<void> {
      try {
        // The cancellation arrives as a system_error thrown out of this wait, so an operation can
        // clean up in a catch block. It throws on afterwards, yet the caller sees the TimeoutError
        // and not this error.
        co_await h.clock.sleepFor(60s);
      } catch (const boost::system::system_error&) {
        opCancelled = true;
        throw;
      }
    };
    try {
      co_await timeout::within(h.clock, 3s, spawn::invoke(op), "Version check timed out");
    } catch (const TimeoutError& e) {
      text = e.text();
    }
  }));
  h.clock.advance(3s);
  EXPECT_TRUE(opCancelled);
  EXPECT_EQ(text, "TimeoutException after 0:00:03.000000: Version check timed out");
  EXPECT_EQ(h.clock.pendingTimers(), 0u);
}

TEST(Spawn, EscapingExceptionReachesTheUncaughtHandlerButCancellationDoesNot) {
  Harness h;
  std::vector<std::string> seen;
  // The handler is global and refers to a local, so it is taken away again before the test ends.
  spawn::setUncaughtHandler([&](std::exception_ptr e) { seen.push_back(errors::describe(e)); });
  spawn::start(h.ex, spawn::invoke([]() -> Task<void> {
    throw StateError("boom");
    co_return;
  }));
  // Declared outside the task because the slot handed to start belongs to this object, which must
  // outlive the work it can cancel.
  asio::cancellation_signal signal;
  spawn::start(h.ex, spawn::invoke([&]() -> Task<void> { co_await h.clock.sleepFor(10s); }), signal.slot());
  // Lets both tasks run first, so the second is already waiting in its sleep when the signal is
  // emitted and there is something to cancel.
  h.clock.poll();
  signal.emit(asio::cancellation_type::terminal);
  h.clock.runUntilIdle();
  spawn::setUncaughtHandler(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"Bad state: boom"}));
}

TEST(Spawn, RunsInlineUpToTheFirstSuspensionWhenOnTheLoop) {
  Harness h;
  std::vector<int> order;
  // Posting puts the call to start on the loop's own thread, the condition for the body to run at
  // once. It stops at the sleep, start returns and 2 is added; 3 follows when the clock reaches 1
  // s.
  asio::post(h.ex, [&] {
    spawn::start(h.ex, spawn::invoke([&]() -> Task<void> {
      order.push_back(1);
      co_await h.clock.sleepFor(1s);
      order.push_back(3);
    }));
    order.push_back(2);
  });
  h.clock.runUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace runtime_timing_test
