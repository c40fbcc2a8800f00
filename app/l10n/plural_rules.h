#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace talpex {

// The CLDR cardinal plural categories.
enum class PluralCategory { zero, one, two, few, many, other };

namespace plural_rules {

// The category of the integer n for a table's locale name ("en", "ru",
// "zh_TW", ...). A count of exactly 1 is "one" everywhere; the rest follows
// the language: de and en have only "other", es and fr add "many" for
// non-zero multiples of a million (fr also counts 0 as "one"), ru has
// one/few/many by the last digits, and languages without plural forms
// (id, th, vi, zh, and any other) give "other".
PluralCategory cardinal(std::string_view localeName, std::int64_t n);

std::string_view name(PluralCategory category);
std::optional<PluralCategory> fromName(std::string_view name);

}  // namespace plural_rules
}  // namespace talpex
