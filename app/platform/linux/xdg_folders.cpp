/*
 * Answers each folder question from the environment at the time of the call, creating and caching
 * nothing. Per-user folders come from xdg_paths, while the log and run folders come from the
 * product variables.
 */
#include "app/platform/linux/xdg_folders.h"

#include <cstdlib>
#include <string>

#include "app/platform/linux/xdg_paths.h"

namespace talpex {
namespace {

// The folder the variable names, or `fallback` when it is unset or empty.
std::filesystem::path folderFromEnvironment(std::string_view variable, std::string_view fallback) {
  // getenv needs a terminated string, which a string_view does not promise, hence the copy.
  const char* value = std::getenv(std::string(variable).c_str());
  return value && *value ? std::filesystem::path(value) : std::filesystem::path(fallback);
}

}  // namespace

std::filesystem::path XdgFolders::appSupport() const { return xdg_paths::appSupportDir(); }

std::filesystem::path XdgFolders::runtime() const { return xdg_paths::runtimeDir(); }

std::filesystem::path XdgFolders::cache() const { return xdg_paths::cacheHome(); }

std::vector<std::filesystem::path> XdgFolders::logFolders() const {
  // The product log comes first, the per-user folder second.
  return {productLog(), xdg_paths::stateHome() / "talpex"};
}

std::filesystem::path XdgFolders::productLog() const {
  return folderFromEnvironment(kLogDirVariable, kDefaultLogDir);
}

std::filesystem::path XdgFolders::workerRun() const {
  return folderFromEnvironment(kRunDirVariable, kDefaultRunDir);
}

}  // namespace talpex
