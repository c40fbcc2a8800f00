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
  Clock* clock = nullptr;
  std::function<std::shared_ptr<Preferences>()> preferences;
};

PolicyState& state() {
  static PolicyState s;
  return s;
}

Clock& clock() { return state().clock ? *state().clock : Clock::system(); }

std::shared_ptr<Preferences> prefs() {
  return state().preferences ? state().preferences() : preferences_facility::instance();
}

}  // namespace

bool UpdatePromptPolicy::isCheckDue() {
  const auto& last = state().lastCheckAttemptAt;
  return !last || clock().steadyNow() - *last >= checkInterval;
}

void UpdatePromptPolicy::markCheckAttempt() { state().lastCheckAttemptAt = clock().steadyNow(); }

Task<bool> UpdatePromptPolicy::shouldPrompt(AppVersion version) {
  if (version.forceUpdate) co_return true;
  if (state().shownVersions.contains(version.version)) co_return false;
  auto store = prefs();
  const auto ignored = store->getString(ignoredVersionKey);
  const auto ignoredAt = store->getInt(ignoredAtKey);
  if (ignored == version.version && ignoredAt) {
    const auto nowMs = time_stamp::toEpochMs(clock().wallNow());
    const auto windowMs = std::chrono::duration_cast<std::chrono::milliseconds>(ignoreFor).count();
    co_return !edge_stamp::isBelow(*ignoredAt, nowMs, windowMs);
  }
  co_return true;
}

void UpdatePromptPolicy::markShown(const AppVersion& version) {
  if (!version.forceUpdate) state().shownVersions.insert(version.version);
}

Task<void> UpdatePromptPolicy::markIgnored(AppVersion version) {
  if (version.forceUpdate) co_return;
  state().shownVersions.insert(version.version);
  auto store = prefs();
  auto writeVersion = store->setString(ignoredVersionKey, version.version);
  co_await std::move(writeVersion);
  auto writeStamp = store->setInt(ignoredAtKey, time_stamp::toEpochMs(clock().wallNow()));
  co_await std::move(writeStamp);
}

void UpdatePromptPolicy::configure(Clock& clock, std::function<std::shared_ptr<Preferences>()> preferences) {
  state() = PolicyState{};
  state().clock = &clock;
  state().preferences = std::move(preferences);
}

void UpdatePromptPolicy::restoreDefaults() { state() = PolicyState{}; }

}  // namespace talpex
