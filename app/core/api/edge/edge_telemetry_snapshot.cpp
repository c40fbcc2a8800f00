/*
 * Derives a channel's totals from its outcome counts and writes them as JSON. The sums are taken
 * once, so later changes to byOutcome do not reach them.
 */
#include "app/core/api/edge/edge_telemetry_snapshot.h"

namespace talpex {

EdgeChannelStat EdgeChannelStat::of(std::string id, const EdgeOutcomeCounts& counts) {
  return EdgeChannelStat{std::move(id), counts.total(), counts.success, counts.failures(), counts};
}

Json EdgeChannelStat::toReportJson() const {
  Json out = Json::object();
  out["id"] = id;
  out["attempts"] = attempts;
  out["successes"] = successes;
  out["failures"] = failures;
  out["byOutcome"] = byOutcome.toReportJson();
  return out;
}

}  // namespace talpex
