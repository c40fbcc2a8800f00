#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "app/core/api/edge/edge_outcome.h"
#include "app/core/api/edge/edge_telemetry_snapshot.h"
#include "app/core/runtime/clock.h"

namespace talpex {

// Dial outcome counters of the edge layer for the periodic edge report.
// Memory only; all calls come from the engine loop.
class EdgeTelemetry {
 public:
  static constexpr std::size_t maxAttempts = 50;
  static constexpr std::int64_t maxWindowSeconds = 604'800;  // 7 days

  struct Attempt {
    std::int64_t atMs;  // wall clock, epoch ms
    std::string channelId;
    std::int64_t latencyMs;
    EdgeOutcome outcome;
    std::string sni;
  };

  // The reporting window starts now.
  explicit EdgeTelemetry(Clock& clock);

  void record(const std::string& channelId, std::int64_t latencyMs, EdgeOutcome outcome,
              const std::string& sni);
  void recordFailover() { ++_failovers; }
  // A dial counted as a success whose reply was then rejected: one success
  // (if any) becomes an httpFail.
  void recordEdgeRejection(const std::string& channelId);

  bool hasData() const { return !_counters.empty(); }
  // The window's statistics; clears the counters and starts a new window.
  // The window length is measured on the steady clock, so a wall-clock step
  // neither stretches nor shrinks it.
  EdgeTelemetrySnapshot snapshotAndReset();

  // The last 50 attempts, oldest first (kept for debugging only).
  const std::deque<Attempt>& recentAttempts() const { return _recentAttempts; }
  std::int64_t failovers() const { return _failovers; }

 private:
  EdgeOutcomeCounts& _counter(const std::string& channelId);

  Clock& _clock;
  std::deque<Attempt> _recentAttempts;
  std::vector<std::pair<std::string, EdgeOutcomeCounts>> _counters;  // first-seen order
  std::int64_t _failovers = 0;
  SteadyTime _windowStart;
};

}  // namespace talpex
