// TickTimer: fixed-rate ticks, re-arming and cancelling, and completions
// that were already queued when the timer was cancelled.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/core/runtime/tick_timer.h"
#include "testing/virtual_clock.h"

namespace tick_timer_test {

using namespace talpex;
using namespace std::chrono_literals;

namespace {

struct VirtualLoop {
  asio::io_context io;
  testkit::VirtualClock clock{io};
  SteadyTime start = clock.steadyNow();
  double at() const { return std::chrono::duration<double>(clock.steadyNow() - start).count(); }
};

TEST(TickTimer, TicksAtAFixedRateWhateverTheTickDoes) {
  VirtualLoop l;
  TickTimer timer(l.clock, l.io.get_executor());
  TickTimer other(l.clock, l.io.get_executor());
  std::vector<double> ticks;
  timer.every(30s, [&] {
    ticks.push_back(l.at());
    // Work the tick starts (a timer of its own) does not move the schedule.
    other.once(20s, [] {});
  });
  l.clock.advance(95s);
  EXPECT_EQ(ticks, (std::vector<double>{30, 60, 90}));
  EXPECT_TRUE(timer.armed());
}

TEST(TickTimer, ReArmingAndCancellingFromInsideATick) {
  VirtualLoop l;
  TickTimer timer(l.clock, l.io.get_executor());
  std::vector<std::string> seen;
  timer.every(10s, [&] {
    seen.push_back("periodic");
    if (seen.size() == 2) timer.once(5s, [&] { seen.push_back("once"); });
  });
  l.clock.advance(60s);
  EXPECT_EQ(seen, (std::vector<std::string>{"periodic", "periodic", "once"}));
  EXPECT_FALSE(timer.armed());

  timer.every(10s, [&] {
    seen.push_back("cancelled");
    timer.cancel();
  });
  l.clock.advance(60s);
  EXPECT_EQ(seen.back(), "cancelled");
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(l.clock.pendingTimers(), 0u);
}

// Both timers expire before the loop runs, so both completions are queued
// at once; the first cancels or re-arms the second, whose queued completion
// must then do nothing although it reports success.
TEST(TickTimer, ACompletionQueuedBeforeTheCancelDoesNothing) {
  for (const bool rearm : {false, true}) {
    SCOPED_TRACE(rearm ? "re-armed" : "cancelled");
    asio::io_context io;
    TickTimer first(Clock::system(), io.get_executor());
    TickTimer second(Clock::system(), io.get_executor());
    int oldTicks = 0;
    int newTicks = 0;
    first.once(1ms, [&] {
      if (rearm) {
        second.once(1h, [&] { ++newTicks; });
      } else {
        second.cancel();
      }
    });
    second.once(2ms, [&] { ++oldTicks; });
    std::this_thread::sleep_for(20ms);
    io.run_for(100ms);
    EXPECT_EQ(oldTicks, 0);
    EXPECT_EQ(newTicks, 0);
    EXPECT_EQ(second.armed(), rearm);
  }
}

}  // namespace

}  // namespace tick_timer_test
