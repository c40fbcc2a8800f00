#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/core/api/edge/edge_outcome.h"
#include "app/core/runtime/json_read.h"

namespace talpex {

// One channel's dial statistics of a reporting window.
struct EdgeChannelStat {
  std::string id;
  std::int64_t attempts = 0;  // all seven counts
  std::int64_t successes = 0;
  std::int64_t failures = 0;
  EdgeOutcomeCounts byOutcome;

  static EdgeChannelStat of(std::string id, const EdgeOutcomeCounts& counts);
  // Keys id, attempts, successes, failures, byOutcome.
  Json toReportJson() const;

  bool operator==(const EdgeChannelStat&) const = default;
};

// What one reporting window saw; the report envelope is built by its sender.
struct EdgeTelemetrySnapshot {
  std::vector<EdgeChannelStat> channels;  // in the order channels were first seen
  std::int64_t failovers = 0;
  std::int64_t windowSeconds = 1;  // 1 to 604,800
};

}  // namespace talpex
