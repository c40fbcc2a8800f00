/*
 * Swaps the process's environment and umask for those of an empty home and puts the saved values
 * back on destruction; both belong to the whole process, so other threads see the change.
 */
#include "testing/temp_home.h"

#include <algorithm>
#include <cstdlib>

namespace talpex::testkit {

namespace {

constexpr const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"};

}  // namespace

TempHome::TempHome() : _umask(::umask(022)) {
  for (const char* name : kVariables) {
    const char* before = std::getenv(name);
    // The value is copied before the variable goes; nullopt keeps "was unset" apart from "was
    // empty".
    _saved.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
    ::unsetenv(name);
  }
  ::setenv("HOME", path().c_str(), 1);
}

TempHome::~TempHome() {
  for (const auto& [name, value] : _saved) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  ::umask(_umask);
}

std::vector<std::filesystem::path> TempHome::entries() const {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path())) found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace talpex::testkit
