#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/temp_dir.h"

namespace talpex::testkit {

// A fresh, empty home for the object's life: HOME points at it, the XDG
// base-folder variables are unset (so every per-user folder falls back to
// its place under HOME) and the umask is the usual 022, so that a folder or
// file made without an explicit mode shows it. All three are put back when
// the object goes away.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return _dir.path(); }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return _dir / rel; }

  // Everything now below the home (not following links), in a stable order.
  std::vector<std::filesystem::path> entries() const;

 private:
  TempDir _dir{"talpex-home"};
  std::vector<std::pair<std::string, std::optional<std::string>>> _saved;
  mode_t _umask = 0;
};

}  // namespace talpex::testkit
