#pragma once

#include <optional>
#include <string>
#include <vector>

namespace talpex::command_line {

// What the program says instead of starting: its exit code and the words for
// standard output and standard error.
struct Answer {
  int exitCode = 0;
  std::string out{};
  std::string err{};
};

// The exit code of a command line the program does not understand.
inline constexpr int kUsageError = 2;

// The program's own options, read in order up to a "--": "--help" or "-h"
// and "--version" are answered (exit 0), any other argument that begins with
// "-" is refused (kUsageError, a line on standard error). Nothing to answer
// (no option, only other arguments, or anything after "--"): the program
// starts as usual and the arguments reach the application library unchanged.
std::optional<Answer> answer(const std::vector<std::string>& args);

}  // namespace talpex::command_line
