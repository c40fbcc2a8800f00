#include "app/l10n/plural_rules.h"

#include <array>

namespace talpex::plural_rules {
namespace {

// The language part of a locale name: "zh_TW" -> "zh".
std::string_view languageOf(std::string_view localeName) {
  return localeName.substr(0, localeName.find_first_of("_-"));
}

// CLDR's rules read the operands of the absolute value: -21 is chosen as 21.
std::uint64_t magnitude(std::int64_t n) {
  const auto u = static_cast<std::uint64_t>(n);
  return n < 0 ? ~u + 1 : u;  // also for the lowest value, whose negation overflows
}

bool isMillions(std::uint64_t i) { return i != 0 && i % 1'000'000 == 0; }

PluralCategory russian(std::uint64_t i) {
  const std::uint64_t r10 = i % 10;
  const std::uint64_t r100 = i % 100;
  if (r10 == 1 && r100 != 11) return PluralCategory::one;
  if (r10 >= 2 && r10 <= 4 && !(r100 >= 12 && r100 <= 14)) return PluralCategory::few;
  return PluralCategory::many;
}

constexpr std::array<std::string_view, 6> _names = {"zero", "one", "two", "few", "many", "other"};

}  // namespace

PluralCategory cardinal(std::string_view localeName, std::int64_t n) {
  const std::uint64_t i = magnitude(n);
  const std::string_view language = languageOf(localeName);
  if (language == "de" || language == "en") return i == 1 ? PluralCategory::one : PluralCategory::other;
  if (language == "es" || language == "fr") {
    if (i == 1 || (i == 0 && language == "fr")) return PluralCategory::one;
    return isMillions(i) ? PluralCategory::many : PluralCategory::other;
  }
  if (language == "ru") return russian(i);
  return PluralCategory::other;  // a single form: id, th, vi, zh and any other
}

std::string_view name(PluralCategory category) { return _names[static_cast<std::size_t>(category)]; }

std::optional<PluralCategory> fromName(std::string_view name) {
  for (std::size_t i = 0; i < _names.size(); ++i) {
    if (_names[i] == name) return static_cast<PluralCategory>(i);
  }
  return std::nullopt;
}

}  // namespace talpex::plural_rules
