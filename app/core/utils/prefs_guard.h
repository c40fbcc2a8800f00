#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/clock.h"

namespace talpex {

// The start-up guard of the preferences store: an unreadable preferences
// file is moved aside as <base>.corrupt-<stamp>.json (the three newest such
// copies are kept) and the app starts with defaults; when even that does
// not give a readable store, the app runs on an empty in-memory store.
// Each step leaves a "prefs: " line in UiLog.
class PrefsGuard {
 public:
  // False when the store opened normally, true when a recovery step ran.
  // Never throws. Runs before anything else touches the store.
  static Task<bool> ensureReadable(Clock& clock = Clock::system());

  // Moves the preferences file of `folder` aside and prunes old copies.
  // Returns the status ("moved to <name>", or, when the rename fails and
  // the file is kept, "rename failed (<reason>), keeping the file and
  // running on in-memory settings"), or nullopt when there is no file.
  // The stamp is the clock's local wall time.
  static std::optional<std::string> quarantine(const std::filesystem::path& folder,
                                               Clock& clock = Clock::system());

  // How many quarantined copies are kept.
  static constexpr std::size_t kKeptCopies = 3;
};

}  // namespace talpex
