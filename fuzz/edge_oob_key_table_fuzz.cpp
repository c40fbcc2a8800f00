// The key table of the signed edge list in its build-setting form
// "kid=key;kid=key": the setting reader and the key decoder.
#include "app/core/api/edge/oob/edge_oob_key_table.h"
#include "app/core/runtime/utf_text.h"
#include "fuzz/fuzz_support.h"

using namespace talpex;

namespace edge_oob_key_table_fuzz {

namespace {

// A build setting is a short text: sixteen entries "p3-YYYY-MM=<43
// characters>" fit. Longer inputs only add entries, most of which the key
// decoder refuses with an exception each: at libFuzzer's 4 KiB the target
// ran at half the speed.
constexpr std::size_t kMaxInput = 1 << 10;

}  // namespace

TALPEX_FUZZ_MAX_LEN(kMaxInput)

TALPEX_FUZZ_TARGET(edge_oob_key_table, data, size) {
  if (size > kMaxInput) return 0;
  const auto entries = edge_oob_key_table::parseSetting(fuzz::text(data, size));
  for (const auto& entry : entries) {
    fuzz::check(!entry.kid.empty() && !entry.key.empty(), "kid and key are not empty");
    fuzz::check(entry.kid.find(';') == std::string::npos && entry.key.find(';') == std::string::npos,
                "no part crosses a ';'");
    fuzz::check(entry.kid.find('=') == std::string::npos, "the kid ends at the first '='");
    fuzz::check(utf_text::trimAscii(entry.kid) == entry.kid && utf_text::trimAscii(entry.key) == entry.key,
                "parts are trimmed");
  }
  for (const auto& [kid, key] : edge_oob_key_table::decode(entries)) {
    fuzz::check(key.size() == 32, "a decoded key has 32 bytes");
  }
  return 0;
}

}  // namespace edge_oob_key_table_fuzz
