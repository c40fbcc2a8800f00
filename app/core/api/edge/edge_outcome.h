#pragma once

#include <cstdint>
#include <string>

#include "app/core/runtime/json_read.h"

namespace talpex {

// How one dial attempt ended. httpFail is produced only by
// EdgeTelemetry::recordEdgeRejection, never by the dialer.
enum class EdgeOutcome { success, tcpFail, tlsFail, timeout, canceled, other, httpFail };

// "success", ...
std::string edgeOutcomeName(EdgeOutcome outcome);
// "EdgeOutcome.success", ...
std::string toString(EdgeOutcome outcome);

// One count per outcome.
struct EdgeOutcomeCounts {
  std::int64_t success = 0;
  std::int64_t tcpFail = 0;
  std::int64_t tlsFail = 0;
  std::int64_t timeout = 0;
  std::int64_t canceled = 0;
  std::int64_t other = 0;
  std::int64_t httpFail = 0;

  std::int64_t& operator[](EdgeOutcome outcome);
  // The six counts other than success.
  std::int64_t failures() const;
  std::int64_t total() const { return success + failures(); }
  // Members success, tcpFail, tlsFail, timeout, canceled, other, httpFail.
  Json toReportJson() const;

  bool operator==(const EdgeOutcomeCounts&) const = default;
};

}  // namespace talpex
