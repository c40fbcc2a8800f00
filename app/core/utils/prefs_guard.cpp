#include "app/core/utils/prefs_guard.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <stdio.h>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/time_stamp.h"
#include "app/core/utils/preferences_facility.h"
#include "app/core/utils/ui_log.h"

namespace talpex {

namespace {

struct GuardOutcome {
  std::optional<std::string> status;
  // The file could not be moved and is still in place: it must not be
  // opened again, nor written over by this run.
  bool keptInPlace = false;
};

std::string stampOf(WallTime t) {
  std::string s = time_stamp::localIso8601(t);
  std::replace(s.begin(), s.end(), ':', '-');
  std::replace(s.begin(), s.end(), '.', '-');
  return s;
}

void prune(const std::filesystem::path& folder, const std::string& prefix) {
  try {
    std::vector<std::filesystem::path> copies;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      if (entry.path().filename().string().rfind(prefix, 0) == 0) copies.push_back(entry.path());
    }
    // The stamp sorts by time, so the newest copies come first.
    std::sort(copies.begin(), copies.end(), std::greater<>());
    for (std::size_t i = PrefsGuard::kKeptCopies; i < copies.size(); ++i) {
      std::error_code ec;
      std::filesystem::remove(copies[i], ec);
    }
  } catch (const std::exception&) {
    // A folder that cannot be listed is left as it is.
  }
}

GuardOutcome quarantineFile(const std::filesystem::path& folder, Clock& clock) {
  const std::string base = preferences_facility::kBaseName;
  const auto file = folder / (base + ".json");
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return {};

  const std::string name = base + ".corrupt-" + stampOf(clock.wallNow()) + ".json";
  if (::rename(file.c_str(), (folder / name).c_str()) != 0) {
    // The file may hold every setting and the failure may pass: keep it
    // for the next start and leave it alone for this run.
    return {"rename failed (" + std::string(std::strerror(errno)) +
                "), keeping the file and running on in-memory settings",
            true};
  }
  prune(folder, base + ".corrupt-");
  return {"moved to " + name, false};
}

void fallBackToMemory() {
  try {
    preferences_facility::useInMemory();
    preferences_facility::instance();
  } catch (const std::exception& e) {
    UiLog::log("prefs: in-memory fallback failed: " + errors::describe(e));
  }
}

}  // namespace

std::optional<std::string> PrefsGuard::quarantine(const std::filesystem::path& folder,
                                                  Clock& clock) {
  return quarantineFile(folder, clock).status;
}

Task<bool> PrefsGuard::ensureReadable(Clock& clock) {
  try {
    preferences_facility::instance();
    co_return false;
  } catch (const std::exception& e) {
    UiLog::log("prefs: settings file unreadable (" + errors::describe(e) +
               "), quarantining it and starting with defaults");
  } catch (...) {
    UiLog::log("prefs: settings file unreadable (unknown error), quarantining it and starting "
               "with defaults");
  }
  try {
    const auto outcome = quarantineFile(preferences_facility::folder(), clock);
    UiLog::log("prefs: " + outcome.status.value_or("nothing to move"));
    if (outcome.keptInPlace) {
      fallBackToMemory();
      co_return true;
    }
    preferences_facility::instance();
    co_return true;
  } catch (const std::exception& e) {
    UiLog::log("prefs: still unreadable after quarantine (" + errors::describe(e) +
               "), falling back to in-memory settings");
  } catch (...) {
    UiLog::log("prefs: still unreadable after quarantine (unknown error), falling back to "
               "in-memory settings");
  }
  fallBackToMemory();
  co_return true;
}

}  // namespace talpex
