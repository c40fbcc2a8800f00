#pragma once

#include <string_view>
#include <vector>

namespace talpex::text_split {

// The parts of `text` between each `separator`, empty ones kept: n
// separators give n + 1 parts, so "" gives one empty part. The parts are
// views into `text`, which must outlive them.
std::vector<std::string_view> at(std::string_view text, char separator);

}  // namespace talpex::text_split
