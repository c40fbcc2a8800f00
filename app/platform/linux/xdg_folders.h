#pragma once

#include <string_view>

#include "app/platform/platform_folders.h"

namespace talpex {

// The program's folders on Linux:
//   application support  $XDG_CONFIG_HOME/talpex
//   log                  $TALPEX_LOG_DIR, else /var/log/talpex; then $XDG_STATE_HOME/talpex
//   worker run folder    $TALPEX_RUN_DIR, else /run/talpex
//   runtime              $XDG_RUNTIME_DIR
//   cache                $XDG_CACHE_HOME
// The two product variables move the worker side and the desktop program
// together (tests, the demo); unset or empty, the system folders hold.
class XdgFolders final : public PlatformFolders {
 public:
  static constexpr std::string_view kRunDirVariable = "TALPEX_RUN_DIR";
  static constexpr std::string_view kLogDirVariable = "TALPEX_LOG_DIR";
  static constexpr std::string_view kDefaultRunDir = "/run/talpex";
  static constexpr std::string_view kDefaultLogDir = "/var/log/talpex";

  std::filesystem::path appSupport() const override;
  std::vector<std::filesystem::path> logFolders() const override;
  std::filesystem::path productLog() const override;
  std::filesystem::path workerRun() const override;
  std::filesystem::path runtime() const override;
  std::filesystem::path cache() const override;
};

}  // namespace talpex
