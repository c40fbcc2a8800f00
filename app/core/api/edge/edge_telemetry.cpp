/*
 * Counts dial outcomes per channel and hands them out window by window. Dials and later rejections
 * feed the same counters, which a snapshot turns into statistics and clears; the list of recent
 * attempts is separate and survives that.
 */
#include "app/core/api/edge/edge_telemetry.h"

#include <algorithm>
#include <cmath>

#include "app/core/runtime/time_stamp.h"

namespace talpex {

EdgeTelemetry::EdgeTelemetry(Clock& clock) : _clock(clock), _windowStart(clock.steadyNow()) {}

// The returned reference holds only until another new channel is added, since the vector may then
// move its elements.
EdgeOutcomeCounts& EdgeTelemetry::_counter(const std::string& channelId) {
  for (auto& [id, counts] : _counters) {
    if (id == channelId) return counts;
  }
  return _counters.emplace_back(channelId, EdgeOutcomeCounts{}).second;
}

void EdgeTelemetry::record(const std::string& channelId, std::int64_t latencyMs, EdgeOutcome outcome,
                           const std::string& sni) {
  _recentAttempts.push_back(
      Attempt{time_stamp::toEpochMs(_clock.wallNow()), channelId, latencyMs, outcome, sni});
  while (_recentAttempts.size() > maxAttempts) _recentAttempts.pop_front();
  ++_counter(channelId)[outcome];
}

void EdgeTelemetry::recordEdgeRejection(const std::string& channelId) {
  auto& counts = _counter(channelId);
  // Moving one count keeps the total unchanged. If the success already left with an earlier
  // snapshot, the total grows by one instead.
  if (counts.success > 0) --counts.success;
  ++counts.httpFail;
}

EdgeTelemetrySnapshot EdgeTelemetry::snapshotAndReset() {
  const auto now = _clock.steadyNow();
  const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - _windowStart).count();
  // Halves round away from zero, as std::llround does.
  auto seconds = std::llround(static_cast<double>(elapsedMs) / 1000.0);
  EdgeTelemetrySnapshot snapshot;
  // A window of 400 ms rounds to 0 and is reported as 1 second.
  snapshot.windowSeconds = std::clamp<std::int64_t>(seconds, 1, maxWindowSeconds);
  for (const auto& [id, counts] : _counters) snapshot.channels.push_back(EdgeChannelStat::of(id, counts));
  snapshot.failovers = _failovers;
  _counters.clear();
  _failovers = 0;
  _windowStart = now;
  return snapshot;
}

}  // namespace talpex
