#pragma once

#include <map>
#include <string>
#include <string_view>

namespace talpex::os_release {

// The assignments of an os-release file: KEY=value lines, values unquoted or
// in single or double quotes (double quotes honour \" \\ \$ \`), blank lines
// and "#" comments ignored, malformed lines skipped, the last assignment of a
// key winning.
std::map<std::string, std::string> parse(std::string_view text);

// PRETTY_NAME of the file, or "Linux" when it sets none (the default that
// os-release files document for an unset PRETTY_NAME).
std::string prettyName(std::string_view text);

}  // namespace talpex::os_release
