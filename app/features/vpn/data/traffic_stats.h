#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "app/core/runtime/clock.h"

namespace talpex {

// Upload and download rates in bytes per second.
struct TrafficStats {
  std::int64_t uploadRate = 0;
  std::int64_t downloadRate = 0;

  static constexpr TrafficStats zero() { return {}; }
  bool operator==(const TrafficStats&) const = default;
};

// Turns byte counts since the previous poll into rates.
class TrafficRateMeter {
 public:
  explicit TrafficRateMeter(Duration minElapsed = std::chrono::milliseconds(500)) : _minElapsed(minElapsed) {}

  // Zero for the first sample and for no time passed; otherwise bytes per
  // second over at least `minElapsed`, halves rounded away from zero.
  TrafficStats sample(std::int64_t up, std::int64_t down, SteadyTime now);

  std::optional<SteadyTime> lastAt() const { return _lastAt; }

 private:
  Duration _minElapsed;
  std::optional<SteadyTime> _lastAt;
};

}  // namespace talpex
