/*
 * Decides whether a version check is due and whether an offer is shown. The run's state sits in
 * one PolicyState: the shown versions, the steady time of the last attempt, and the clock and
 * store in use. shouldPrompt looks there first and then in the preferences, where markIgnored
 * leaves a version and its wall-clock stamp, which still mean something after a restart.
 */
#include "app/features/update/data/update_prompt_policy.h"

#include <optional>
#include <set>
#include <string>

#include "app/core/api/edge/edge_stamp.h"
#include "app/core/runtime/time_stamp.h"
#include "app/core/utils/preferences_facility.h"

namespace talpex {

namespace {

struct PolicyState {
  std::set<std::string> shownVersions;
  std::optional<SteadyTime> lastCheckAttemptAt;
  // Not owned: a clock given to configure() must outlive its use here. Null means the system
  // clock.
  Clock* clock = nullptr;
  std::function<std::shared_ptr<Preferences>()> preferences;
};

PolicyState& policyState() {
  static PolicyState s;
  return s;
}

Clock& clock() { return policyState().clock ? *policyState().clock : Clock::system(); }

std::shared_ptr<Preferences> prefs() {
  return policyState().preferences ? policyState().preferences() : preferences_facility::instance();
}

}  // namespace

bool UpdatePromptPolicy::isCheckDue() {
  const auto& last = policyState().lastCheckAttemptAt;
  return !last || clock().steadyNow() - *last >= checkInterval;
}

void UpdatePromptPolicy::markCheckAttempt() { policyState().lastCheckAttemptAt = clock().steadyNow(); }

Task<bool> UpdatePromptPolicy::shouldPrompt(AppVersion version) {
  if (version.forceUpdate) co_return true;
  if (policyState().shownVersions.contains(version.version)) co_return false;
  auto store = prefs();
  const auto ignored = store->getString(ignoredVersionKey);
  const auto ignoredAt = store->getInt(ignoredAtKey);
  // Both keys must be there: a version stored without a stamp does not hold the prompt back.
  if (ignored == version.version && ignoredAt) {
    const auto nowMs = time_stamp::toEpochMs(clock().wallNow());
    const auto windowMs = std::chrono::duration_cast<std::chrono::milliseconds>(ignoreFor).count();
    // `ignoreFor` is 86,400,000 ms: a version postponed 23 h ago (82,800,000 ms) answers false,
    // one postponed 25 h ago true.
    co_return !edge_stamp::isBelow(*ignoredAt, nowMs, windowMs);
  }
  co_return true;
}

void UpdatePromptPolicy::markShown(const AppVersion& version) {
  if (!version.forceUpdate) policyState().shownVersions.insert(version.version);
}

Task<void> UpdatePromptPolicy::markIgnored(AppVersion version) {
  if (version.forceUpdate) co_return;
  // Recorded before the first wait, so the version stays quiet for this run even if a store write
  // fails.
  policyState().shownVersions.insert(version.version);
  auto store = prefs();
  auto writeVersion = store->setString(ignoredVersionKey, version.version);
  co_await std::move(writeVersion);
  auto writeStamp = store->setInt(ignoredAtKey, time_stamp::toEpochMs(clock().wallNow()));
  co_await std::move(writeStamp);
}

void UpdatePromptPolicy::configure(Clock& clock, std::function<std::shared_ptr<Preferences>()> preferences) {
  // Starts from an empty state, so the shown versions and the last attempt are dropped here too.
  policyState() = PolicyState{};
  policyState().clock = &clock;
  policyState().preferences = std::move(preferences);
}

void UpdatePromptPolicy::restoreDefaults() { policyState() = PolicyState{}; }

}  // namespace talpex
