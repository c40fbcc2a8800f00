#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace talpex {

// The CLDR cardinal plural categories.
enum class PluralCategory { zero, one, two, few, many, other };

namespace plural_rules {

// The CLDR cardinal category of the integer n for a table's locale name
// ("en", "ru", "zh_TW", ...), read from the absolute value of n as CLDR's
// operands are: de and en give "one" for 1 and "other" else; es and fr
// give "one" for 1 (fr also for 0) and "many" for non-zero multiples of a
// million; ru has one/few/many by the last digits; languages with a single
// form (id, th, vi, zh, and any other) give "other", 1 included.
PluralCategory cardinal(std::string_view localeName, std::int64_t n);

std::string_view name(PluralCategory category);
std::optional<PluralCategory> fromName(std::string_view name);

}  // namespace plural_rules
}  // namespace talpex
