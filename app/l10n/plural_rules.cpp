#include "app/l10n/plural_rules.h"

#include <array>

namespace talpex::plural_rules {
namespace {

// The language part of a locale name: "zh_TW" -> "zh".
std::string_view languageOf(std::string_view localeName) {
  return localeName.substr(0, localeName.find_first_of("_-"));
}

// n modulo m in 0..m-1, also for negative n (C++'s % keeps the sign of n).
std::int64_t floorMod(std::int64_t n, std::int64_t m) {
  const std::int64_t r = n % m;
  return r < 0 ? r + m : r;
}

bool isMillions(std::int64_t n) { return n != 0 && n % 1'000'000 == 0; }

PluralCategory russian(std::int64_t n) {
  const std::int64_t r10 = floorMod(n, 10);
  const std::int64_t r100 = floorMod(n, 100);
  if (r10 == 1 && r100 != 11) return PluralCategory::one;
  if (r10 >= 2 && r10 <= 4 && !(r100 >= 12 && r100 <= 14)) return PluralCategory::few;
  return PluralCategory::many;
}

constexpr std::array<std::string_view, 6> _names = {"zero", "one", "two", "few", "many", "other"};

}  // namespace

PluralCategory cardinal(std::string_view localeName, std::int64_t n) {
  if (n == 1) return PluralCategory::one;
  const std::string_view language = languageOf(localeName);
  if (language == "es") return isMillions(n) ? PluralCategory::many : PluralCategory::other;
  if (language == "fr") {
    if (n == 0) return PluralCategory::one;
    return isMillions(n) ? PluralCategory::many : PluralCategory::other;
  }
  if (language == "ru") return russian(n);
  return PluralCategory::other;
}

std::string_view name(PluralCategory category) { return _names[static_cast<std::size_t>(category)]; }

std::optional<PluralCategory> fromName(std::string_view name) {
  for (std::size_t i = 0; i < _names.size(); ++i) {
    if (_names[i] == name) return static_cast<PluralCategory>(i);
  }
  return std::nullopt;
}

}  // namespace talpex::plural_rules
