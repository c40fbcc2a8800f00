/*
 * Counts a filter text's entries in one pass that consumes the view line by line.
 */
#include "app/ui/settings/site_filter.h"

#include <string>

#include "app/core/runtime/utf_text.h"

namespace talpex::site_filter {

std::size_t entryCount(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string line = utf_text::trimUnicode(text.substr(0, end));
    if (!line.empty() && line.front() != '#') ++count;
    // The last line needs no line feed: "a\n#b\n\nc" gives 2.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return count;
}

}  // namespace talpex::site_filter
