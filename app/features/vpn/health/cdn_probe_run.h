#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/runtime/clock.h"
#include "app/features/vpn/health/outbound_health.h"

namespace talpex::cdn_probe_run {

inline constexpr Duration kGrace = std::chrono::seconds(2);

using Probe = std::function<Task<ProbeOutcome>(const std::string& tag)>;

struct Pick {
  std::optional<std::string> line;  // the CDN line to use
  bool allDown = false;             // no line answered and every outcome was observed
};

// Probes every candidate at once and picks the first in list order that
// answered. The wait ends when every candidate finished, when the first
// answering candidate has every earlier one finished, or `grace` after the
// first answer. Probes still running then go on, but do not change the
// pick. Each run keeps its own finished set, answers and grace timer.
Task<Pick> run(Executor executor, Clock& clock, std::vector<std::string> candidates, Probe probe,
               Duration grace = kGrace);

}  // namespace talpex::cdn_probe_run
