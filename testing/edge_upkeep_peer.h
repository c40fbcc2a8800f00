#pragma once

#include "app/core/api/edge/edge_upkeep.h"

namespace talpex {

// What tests reach inside EdgeUpkeep: its signed-list fallback, the seeding
// and the rescues on their own, and the report's body.
struct EdgeUpkeepPeer {
  static const EdgeOobFallback& oobFallback(const EdgeUpkeep& upkeep) { return *upkeep._oob; }
  static Task<void> seedFromStore(EdgeUpkeep& upkeep) { return upkeep._seedFromStore(); }
  static Json buildReport(const EdgeUpkeep& upkeep, const EdgeTelemetrySnapshot& snapshot) {
    return upkeep._buildReport(snapshot);
  }
  static void maybeRescue(EdgeUpkeep& upkeep) { upkeep._maybeRescue(); }
  static Task<void> maybeOob(EdgeUpkeep& upkeep) { return upkeep._maybeOob(); }
};

}  // namespace talpex
