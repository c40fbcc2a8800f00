/*
 * Picks a reply from the arguments alone, in one pass where the first option met decides, and
 * hands the texts back in the Answer without printing them.
 */
#include "runner/command_line.h"

#include "build_settings.h"

namespace talpex::command_line {

namespace {

std::string program() { return build_settings::appName; }

std::string versionText() {
  return program() + " " + build_settings::version + "+" + build_settings::buildNumber + "\n";
}

std::string helpText() {
  return "Usage: " + program() +
         " [OPTION]\n"
         "The desktop client of the " +
         program() +
         " VPN service.\n"
         "\n"
         "  -h, --help     show this help and exit\n"
         "      --version  show the version and exit\n"
         "\n"
         "Without an option it opens its window, or brings forward the one already\n"
         "running in this desktop session.\n";
}

// A lone "-" counts as an ordinary argument. The size test also keeps front() from running on an
// empty string.
bool isOption(const std::string& arg) { return arg.size() > 1 && arg.front() == '-'; }

}  // namespace

std::optional<Answer> answer(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    // Tested before isOption, which would refuse "--" as unknown.
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") return Answer{.exitCode = 0, .out = helpText()};
    if (arg == "--version") return Answer{.exitCode = 0, .out = versionText()};
    // Whole strings are compared above, so "-hx" ends here; "--bad --help" gives exit code 2,
    // "--help --bad" gives 0.
    if (isOption(arg)) {
      return Answer{
          .exitCode = kUsageError,
          .err = program() + ": unknown option '" + arg + "'\nTry '" + program() + " --help' for the options.\n"};
    }
  }
  return std::nullopt;
}

}  // namespace talpex::command_line
