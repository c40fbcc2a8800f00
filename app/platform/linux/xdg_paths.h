#pragma once

#include <filesystem>

namespace talpex::xdg_paths {

// The per-user folders of the XDG base-directory rules, read from the
// environment at each call (tests set the variables to temp folders).
// A variable that is unset, empty or not absolute falls back to the
// folder under $HOME that the rules name.
std::filesystem::path home();
std::filesystem::path configHome();   // $XDG_CONFIG_HOME, else ~/.config
std::filesystem::path stateHome();    // $XDG_STATE_HOME, else ~/.local/state
std::filesystem::path cacheHome();    // $XDG_CACHE_HOME, else ~/.cache
std::filesystem::path tempDir();      // $TMPDIR, else /tmp
// $XDG_RUNTIME_DIR, else the temp folder.
std::filesystem::path runtimeDir();

// The application-support folder: preferences file, credential store,
// per-user key, rule-data copies. $XDG_CONFIG_HOME/talpex.
std::filesystem::path appSupportDir();

}  // namespace talpex::xdg_paths
