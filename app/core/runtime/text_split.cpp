/*
 * Cuts text at each separator in one left-to-right pass, returning views instead of copies: "a,,b"
 * gives "a", "" and "b".
 */
#include "app/core/runtime/text_split.h"

namespace talpex::text_split {

std::vector<std::string_view> at(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto found = text.find(separator);
    out.push_back(text.substr(0, found));
    if (found == std::string_view::npos) return out;
    text.remove_prefix(found + 1);
  }
}

}  // namespace talpex::text_split
