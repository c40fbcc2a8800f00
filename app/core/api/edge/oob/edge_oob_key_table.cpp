/*
 * Turns the build setting's "kid=key;kid=key" text into entries, then into the map of raw keys
 * that signatures are checked against. Malformed parts are skipped without an error.
 */
#include "app/core/api/edge/oob/edge_oob_key_table.h"

#include "app/core/api/edge/oob/edge_b64.h"
#include "app/core/runtime/utf_text.h"
#include "build_settings.h"

namespace talpex::edge_oob_key_table {

std::vector<Entry> parseSetting(std::string_view text) {
  std::vector<Entry> out;
  while (!text.empty()) {
    auto end = text.find(';');
    auto part = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Only the first "=" splits, so padding stays in the key: "a=bc==" gives "a" and "bc==".
    auto eq = part.find('=');
    if (eq == std::string_view::npos) continue;
    auto kid = utf_text::trimAscii(part.substr(0, eq));
    auto key = utf_text::trimAscii(part.substr(eq + 1));
    if (kid.empty() || key.empty()) continue;
    out.push_back(Entry{std::move(kid), std::move(key)});
  }
  return out;
}

std::vector<Entry> product() { return parseSetting(build_settings::oobKeyTable); }

EdgeOobKeys decode(const std::vector<Entry>& entries) {
  EdgeOobKeys keys;
  for (const auto& entry : entries) {
    auto bytes = edge_b64::edgeB64UrlDecode(entry.key);
    // For a repeated kid the last valid key wins; an invalid one leaves the earlier key.
    if (bytes && bytes->size() == 32) keys[entry.kid] = std::move(*bytes);
  }
  return keys;
}

}  // namespace talpex::edge_oob_key_table
