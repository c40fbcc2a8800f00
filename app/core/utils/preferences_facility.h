#pragma once

#include <filesystem>
#include <memory>

#include "app/core/utils/preferences.h"

namespace talpex::preferences_facility {

// The process-wide preferences store: "preferences.json" directly in the
// application-support folder ($XDG_CONFIG_HOME/talpex), opened on first use
// and kept for the rest of the run. Used on the engine loop only.

// The store's base name; its file is <base>.json, quarantined copies are
// <base>.corrupt-<stamp>.json in the same folder.
inline constexpr const char* kBaseName = "preferences";

// The folder of the store: the configured one, else the platform's application-support folder.
std::filesystem::path folder();
std::filesystem::path file();

// The store, opened on the first call that succeeds. A file that cannot be
// read or parsed fails the call (Error/FormatError) and is tried again by
// the next one. After useInMemory() it is the in-memory store.
std::shared_ptr<Preferences> instance();

// Drops the file-backed store and serves an empty in-memory store for the
// rest of the run (until configure()/restoreDefaults()).
void useInMemory();
bool inMemory();

// Points the facility at another folder and forgets any opened store (tests).
void configure(std::filesystem::path folder);
void restoreDefaults();

}  // namespace talpex::preferences_facility
