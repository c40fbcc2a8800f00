/*
 * Holds the arithmetic and the result mapping behind the update screens, as functions without
 * state.
 */
#include "app/ui/update/update_view.h"

#include <algorithm>
#include <cmath>

namespace talpex::update_view {

int versionPercent(double progress) {
  return static_cast<int>(std::floor(std::clamp(progress, 0.0, 1.0) * 100.0));
}

std::optional<double> fraction(std::int64_t received, std::int64_t total) {
  // Also keeps the division below from meeting a zero.
  if (total <= 0) return std::nullopt;
  return std::clamp(static_cast<double>(received) / static_cast<double>(total), 0.0, 1.0);
}

std::optional<DialogStep> dialogStep(double shown, std::int64_t received, std::int64_t total) {
  const auto p = fraction(received, total);
  // Measured from the value last shown, so small events add up until they pass 0.01. A bar at
  // 0.995 stays there when the last event brings 1.0.
  if (!p || std::fabs(*p - shown) <= 0.01) return std::nullopt;
  return DialogStep{*p, static_cast<int>(std::lround(*p * 100.0))};
}

CheckOutcome checkView(const UpdateCheckResult& result) {
  switch (result.status) {
    case UpdateCheckStatus::upToDate: return {CheckView::upToDate, std::nullopt};
    case UpdateCheckStatus::available:
      if (result.data) return {CheckView::available, result.data};
      return {CheckView::failed, std::nullopt};
    case UpdateCheckStatus::failed: return {CheckView::failed, std::nullopt};
  }
  // Reached when the status holds a value outside the cases above.
  return {CheckView::failed, std::nullopt};
}

}  // namespace talpex::update_view
