#pragma once

#include <functional>
#include <memory>

#include "app/core/runtime/clock.h"
#include "app/core/utils/preferences.h"
#include "app/features/update/data/app_version.h"

namespace talpex {

// When a scheduled version check is due and whether an offered version may
// be prompted again. Process-wide: the shown versions and the last attempt
// live for the run; the postponed version and its stamp live in the
// preferences store. Used on the engine loop only.
class UpdatePromptPolicy {
 public:
  static constexpr const char* ignoredVersionKey = "update_ignored_version";
  static constexpr const char* ignoredAtKey = "update_ignored_at_ms";
  static constexpr auto checkInterval = std::chrono::hours(12);
  static constexpr auto ignoreFor = std::chrono::hours(24);

  // True before the first attempt of the run and once 12 h have passed since
  // the last one (steady clock).
  static bool isCheckDue();
  static void markCheckAttempt();
  // A forced version always; otherwise not when shown this run, nor within
  // 24 h of its postponement. A stamp in the future counts as expired, so a
  // clock set back cannot silence a version. Store failures reach the caller.
  static Task<bool> shouldPrompt(AppVersion version);
  static void markShown(const AppVersion& version);
  // Completes when both keys are stored; a forced version is never recorded.
  static Task<void> markIgnored(AppVersion version);

  // Tests: their clock and store; restoreDefaults() also forgets the run's
  // state, as a restart does.
  static void configure(Clock& clock, std::function<std::shared_ptr<Preferences>()> preferences);
  static void restoreDefaults();
};

}  // namespace talpex
