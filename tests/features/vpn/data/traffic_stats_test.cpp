// The traffic rate meter.
#include <gtest/gtest.h>

#include "app/features/vpn/data/traffic_stats.h"

namespace traffic_stats_test {

using namespace talpex;
using namespace std::chrono_literals;

// Gives a fresh rate meter two byte counts per case and compares the bytes per second it returns.
// The first call only sets the starting time, so the second call carries the result.
TEST(TrafficRateMeter, RatesFromByteCountsAndElapsedTime) {
  struct Case {
    const char* name;
    Duration after;
    std::int64_t up, down;
    TrafficStats want;
  };
  // The rate is bytes times 1000 over elapsed milliseconds, with the time raised to at least 500:
  // 1000000 bytes after 250 ms give 2000000. A gap that truncates to 0 ms gives zero instead of
  // being raised to the floor.
  const Case cases[] = {
      {"250 ms apart: the 500 ms floor", 250ms, 1000000, 0, {2000000, 0}},
      {"2000 ms apart", 2000ms, 1000000, 3000, {500000, 1500}},
      {"no time passed", 0ms, 500, 500, TrafficStats::zero()},
      {"sub-millisecond truncates to 0", 999us, 500, 500, TrafficStats::zero()},
      {"halves round away from zero", 2000ms, 1, 3, {1, 2}},  // 0.5 -> 1, 1.5 -> 2
      {"just under a half rounds down", 1000ms, 0, 0, TrafficStats::zero()},
      {"negative counts round away from zero too", 2000ms, -1, -3, {-1, -2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrafficRateMeter meter;
    const SteadyTime t0{std::chrono::seconds(100)};
    EXPECT_EQ(meter.sample(c.up, c.down, t0), TrafficStats::zero());  // no previous sample
    EXPECT_EQ(meter.sample(c.up, c.down, t0 + c.after), c.want);
    // The stored time moves on even when the gap was too short to give a rate.
    EXPECT_EQ(meter.lastAt(), t0 + c.after);
  }
}

}  // namespace traffic_stats_test
