/*
 * Converts byte counts into per-second rates, taking the elapsed time from the timestamp that the
 * previous call left behind.
 */
#include "app/features/vpn/data/traffic_stats.h"

#include <algorithm>

namespace talpex {
namespace {

// bytes * 1000 / divisor, halves away from zero, without overflow for real counts.
std::int64_t rate(std::int64_t bytes, std::int64_t divisorMs) {
  const __int128 scaled = static_cast<__int128>(bytes) * 1000;
  __int128 q = scaled / divisorMs;
  const __int128 r = scaled % divisorMs;
  // With 1 byte over 2000 ms, q is 0 and r is 1000; twice r reaches the divisor, so the rate
  // becomes 1.
  if (2 * (r < 0 ? -r : r) >= divisorMs) q += scaled < 0 ? -1 : 1;
  return static_cast<std::int64_t>(q);
}

}  // namespace

TrafficStats TrafficRateMeter::sample(std::int64_t up, std::int64_t down, SteadyTime now) {
  const std::optional<SteadyTime> previous = _lastAt;
  _lastAt = now;
  if (!previous) return TrafficStats::zero();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - *previous).count();
  if (elapsed <= 0) return TrafficStats::zero();
  // The floor damps short gaps: at 500 ms, 1000 bytes after 100 ms give 2000, not 10000.
  const auto divisor =
      std::max<std::int64_t>(elapsed, std::chrono::duration_cast<std::chrono::milliseconds>(_minElapsed).count());
  return {rate(up, divisor), rate(down, divisor)};
}

}  // namespace talpex
