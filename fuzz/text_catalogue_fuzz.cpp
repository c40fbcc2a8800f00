// The text-catalogue data loader: one language's JSON table, checked when
// it is loaded, then every key rendered. The first byte picks the language
// whose plural rule applies and whether the table must stand alone (every
// key) or falls back to the Chinese table key by key.
#include <array>
#include <vector>

#include "app/core/runtime/errors.h"
#include "app/l10n/text_table.h"
#include "fuzz/fuzz_support.h"

using namespace talpex;

namespace text_catalogue_fuzz {

namespace {

// The shipped tables are about 20 KiB each.
constexpr std::size_t kMaxInput = 1 << 20;
constexpr std::array<const char*, 4> kLanguages = {"en", "fr", "ru", "zh_TW"};

void renderAll(const TextTable& table, std::int64_t n) {
  for (TextKey key : text_keys::all()) {
    if (!text_keys::isMessage(key)) {
      fuzz::check(!table.fixedText(key).empty(), "a fixed text is not empty");
      continue;
    }
    std::vector<MessageArg> args;
    for (const auto& param : text_keys::params(key)) {
      if (param.kind == ParamKind::text) {
        args.emplace_back(std::string_view("text"));
      } else {
        args.emplace_back(n);
      }
    }
    (void)table.render(key, args);
  }
}

}  // namespace

TALPEX_FUZZ_TARGET(text_catalogue, data, size) {
  if (size < 1 || size > kMaxInput) return 0;
  const char* language = kLanguages[data[0] % kLanguages.size()];
  const bool standalone = (data[0] & 0x80) != 0;
  const TextTable* fallback = standalone ? nullptr : &text_table::forLanguage("zh");
  try {
    const TextTable table(language, fuzz::text(data + 1, size - 1), fallback);
    for (std::int64_t n : {std::int64_t{0}, std::int64_t{1}, std::int64_t{2}, std::int64_t{5}, std::int64_t{1000000},
                           std::int64_t{-1}, INT64_MIN}) {
      renderAll(table, n);
    }
  } catch (const FormatError&) {
    // data that does not fit the catalogue, named by key
  }
  return 0;
}

}  // namespace text_catalogue_fuzz
