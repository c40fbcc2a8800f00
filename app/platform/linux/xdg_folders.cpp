#include "app/platform/linux/xdg_folders.h"

#include "app/platform/linux/xdg_paths.h"

namespace talpex {

std::filesystem::path XdgFolders::appSupport() const { return xdg_paths::appSupportDir(); }

std::filesystem::path XdgFolders::runtime() const { return xdg_paths::runtimeDir(); }

std::filesystem::path XdgFolders::cache() const { return xdg_paths::cacheHome(); }

std::vector<std::filesystem::path> XdgFolders::logFolders() const {
  return {std::filesystem::path("/var/log/talpex"), xdg_paths::stateHome() / "talpex"};
}

}  // namespace talpex
