// The core's active outbound tag, asked within a limit.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/core/runtime/spawn.h"
#include "app/features/vpn/core/core_control.h"
#include "testing/virtual_clock.h"

namespace core_control_test {

using namespace talpex;
using namespace std::chrono_literals;

namespace {

// A control whose active tag answers after `delay` on the clock.
class SlowTagControl final : public CoreControl {
 public:
  // The clock is held by reference and must outlive the control, which is why the test declares it
  // first.
  SlowTagControl(Clock& clock, Duration delay) : _clock(clock), _delay(delay) {}
  std::unique_ptr<TrafficSubscription> traffic(Executor, TrafficListener) override { return nullptr; }
  Task<std::optional<std::int64_t>> probe(std::string, Duration, std::int64_t, std::string) override {
    co_return std::nullopt;
  }
  Task<std::vector<std::pair<std::string, std::int64_t>>> recentDelays(std::vector<std::string>) override {
    co_return std::vector<std::pair<std::string, std::int64_t>>{};
  }
  // The limit passed in is ignored, so an empty result in the test can't come from this fake,
  // which always ends with a tag.
  Task<std::optional<std::string>> activeOutboundTag(Duration) override {
    co_await _clock.sleepFor(_delay);
    co_return std::string("p~n2@v4");
  }
  Task<void> selectOutbound(std::string, std::string) override { co_return; }

 private:
  Clock& _clock;
  Duration _delay;
};

TEST(CoreControlActiveTag, AnswerWithinFiveHundredMillisecondsElseNone) {
  // 499 ms lies just inside the limit and must still give the tag; 10 s lies far beyond it and
  // must give none.
  const std::vector<std::pair<Duration, std::optional<std::string>>> table{
      {100ms, "p~n2@v4"}, {499ms, "p~n2@v4"}, {10s, std::nullopt},  // a core that hangs
  };
  for (const auto& [delay, expected] : table) {
    asio::io_context io;
    testkit::VirtualClock clock{io};
    SlowTagControl control{clock, delay};
    bool done = false;
    std::optional<std::string> got;
    spawn::start(io.get_executor(), spawn::invoke([&]() -> Task<void> {
                   auto fetch = core_control::fetchActiveOutboundTag(control, clock);
                   got = co_await std::move(fetch);
                   done = true;
                 }));
    clock.advance(500ms);
    clock.poll();
    // Checked in the 10 s row too: the fetch itself has to end at the limit, not merely lack a
    // value.
    EXPECT_TRUE(done) << delay.count();
    EXPECT_EQ(got, expected) << delay.count();
    // Lets whatever is still pending run while the control and the variables captured by reference
    // exist; they go away at the end of this pass.
    clock.runUntilIdle();
  }
}

}  // namespace

}  // namespace core_control_test
