#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "app/core/runtime/clock.h"

namespace talpex {

// The app's diagnostic log: "ui.log" in the first log folder that can be
// written, rotated to "ui.log.old" above 2 MiB. Callable from any thread; it
// serialises its own writes with a mutex of its own and never fails
// its caller: while no folder can be used, lines are dropped and a new
// choice is tried at most once every 30 s.
class UiLog {
 public:
  static constexpr std::uintmax_t kRotateAbove = 2'097'152;
  static constexpr Duration kRetryAfter = std::chrono::seconds(30);

  // Appends "[<local ISO-8601 time>] <message>\n", flushed to disk.
  static void log(std::string_view message) noexcept;

  // The folders tried in order: the product log folder /var/log/talpex,
  // then $XDG_STATE_HOME/talpex (~/.local/state/talpex).
  static std::vector<std::filesystem::path> defaultFolders();

  // Replaces the candidate folders and the clock (time stamps use its wall
  // time, the retry gate its steady time) and forgets the chosen file and
  // the retry gate. The clock must outlive its use; tests call
  // restoreDefaults() before theirs goes away.
  static void configure(std::vector<std::filesystem::path> folders, Clock& clock);
  // Back to defaultFolders() and the system clock, with nothing chosen.
  static void restoreDefaults();

  // The file chosen so far, if any.
  static std::optional<std::filesystem::path> currentFile();
};

}  // namespace talpex
