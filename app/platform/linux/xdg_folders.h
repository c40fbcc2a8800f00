#pragma once

#include "app/platform/platform_folders.h"

namespace talpex {

// The program's folders on Linux:
//   application support  $XDG_CONFIG_HOME/talpex
//   log                  /var/log/talpex, else $XDG_STATE_HOME/talpex
//   runtime              $XDG_RUNTIME_DIR
//   cache                $XDG_CACHE_HOME
class XdgFolders final : public PlatformFolders {
 public:
  std::filesystem::path appSupport() const override;
  std::vector<std::filesystem::path> logFolders() const override;
  std::filesystem::path runtime() const override;
  std::filesystem::path cache() const override;
};

}  // namespace talpex
