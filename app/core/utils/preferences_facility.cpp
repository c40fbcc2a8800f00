/*
 * Keeps the process's one Preferences store in a static FacilityState and opens it when instance()
 * first needs it. The functions that change the folder or the mode only drop the store, so the
 * next instance() call builds the right one.
 */
#include "app/core/utils/preferences_facility.h"

#include <optional>
#include <string>

#include "app/platform/platform.h"

namespace talpex::preferences_facility {

namespace {

struct FacilityState {
  std::optional<std::filesystem::path> folder;
  std::shared_ptr<Preferences> store;
  bool inMemory = false;
};

FacilityState& state() {
  static FacilityState s;
  return s;
}

}  // namespace

std::filesystem::path folder() {
  const auto& s = state();
  return s.folder ? *s.folder : platform::folders().appSupport();
}

std::filesystem::path file() { return folder() / (std::string(kBaseName) + ".json"); }

std::shared_ptr<Preferences> instance() {
  auto& s = state();
  if (!s.store) s.store = s.inMemory ? Preferences::inMemory() : Preferences::openFile(file());
  return s.store;
}

// Callers that still hold the old shared_ptr keep using the old store.
void useInMemory() {
  auto& s = state();
  s.inMemory = true;
  s.store.reset();
}

bool inMemory() { return state().inMemory; }

void configure(std::filesystem::path folder) {
  auto& s = state();
  s.folder = std::move(folder);
  s.store.reset();
  s.inMemory = false;
}

void restoreDefaults() {
  auto& s = state();
  s.folder.reset();
  s.store.reset();
  s.inMemory = false;
}

}  // namespace talpex::preferences_facility
