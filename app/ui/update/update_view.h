#pragma once

#include <cstdint>
#include <optional>

#include "app/features/update/data/app_version.h"
#include "app/features/update/data/update_check_result.h"

namespace talpex::update_view {

// What the version screen's content shows, first match first: a check
// running, up to date, a newer release, a failure, nothing yet.
enum class CheckView { checking, upToDate, available, failed, none };

// The version screen's percentage: the whole part, so 0.999 shows 99.
int versionPercent(double progress);

// The fraction received, or none when the size is unknown (total -1) or 0:
// such events change nothing.
std::optional<double> fraction(std::int64_t received, std::int64_t total);

struct DialogStep {
  double progress = 0;
  int percent = 0;  // rounded: 0.996 shows 100

  bool operator==(const DialogStep&) const = default;
};

// The dialog's next bar position, or none when the event moves the fraction
// by no more than 0.01 from the value last `shown` (in either direction) or
// has no size.
std::optional<DialogStep> dialogStep(double shown, std::int64_t received, std::int64_t total);

// A finished check as the version screen shows it; `available` without a
// record is a failure.
struct CheckOutcome {
  CheckView view = CheckView::none;
  std::optional<AppVersion> record;
};
CheckOutcome checkView(const UpdateCheckResult& result);

}  // namespace talpex::update_view
