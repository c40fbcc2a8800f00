// Plural categories per language, as the count messages choose their forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "app/l10n/plural_rules.h"

namespace plural_rules_test {

using namespace talpex;

namespace {

struct Row {
  std::string locale;
  std::int64_t n;
  PluralCategory expected;
};

constexpr auto one = PluralCategory::one;
constexpr auto few = PluralCategory::few;
constexpr auto many = PluralCategory::many;
constexpr auto other = PluralCategory::other;

}  // namespace

TEST(PluralRules, CategoriesPerLanguage) {
  std::vector<Row> rows;
  // 0, 1, 2, 5, 11, 21 in every language.
  for (std::string lang : {"de", "en"}) {
    for (std::int64_t n : {0, 2, 5, 11, 21, 1000000, -2}) rows.push_back({lang, n, other});
    rows.push_back({lang, 1, one});
    rows.push_back({lang, -1, one});  // CLDR reads the absolute value
  }
  // A single form: 1 is "other" too, as CLDR has it.
  for (std::string lang : {"id", "th", "vi", "zh", "zh_TW"}) {
    for (std::int64_t n : {0, 1, -1, 2, 5, 11, 21, 1000000}) rows.push_back({lang, n, other});
  }
  rows.insert(rows.end(), {
      {"es", 0, other}, {"es", 1, one}, {"es", 2, other}, {"es", 5, other}, {"es", 11, other},
      {"es", 21, other}, {"es", 1000000, many}, {"es", 2000000, many}, {"es", 1000001, other},
      {"es", -1000000, many}, {"es", -1, one}, {"fr", -1, one},
      {"fr", 0, one}, {"fr", 1, one}, {"fr", 2, other}, {"fr", 5, other}, {"fr", 11, other},
      {"fr", 21, other}, {"fr", 1000000, many}, {"fr", 3000000, many}, {"fr", 999999, other},
      // ru: the last digit and the last two digits decide.
      {"ru", 0, many}, {"ru", 1, one}, {"ru", 2, few}, {"ru", 3, few}, {"ru", 4, few},
      {"ru", 5, many}, {"ru", 11, many}, {"ru", 12, many}, {"ru", 14, many}, {"ru", 20, many},
      {"ru", 21, one}, {"ru", 22, few}, {"ru", 25, many}, {"ru", 101, one}, {"ru", 111, many},
      {"ru", 112, many}, {"ru", 1000000, many},
      // ru negative counts take the forms of their absolute value.
      {"ru", -1, one}, {"ru", -9, many}, {"ru", -8, many}, {"ru", -2, few}, {"ru", -11, many},
      {"ru", -19, many}, {"ru", -21, one}, {"ru", -22, few}, {"ru", -98, many}, {"ru", -112, many},
      // A language the catalogue does not know has no forms.
      {"pt", 5, other}, {"pt", 1, other},
  });
  for (const Row& r : rows) {
    EXPECT_EQ(plural_rules::cardinal(r.locale, r.n), r.expected) << r.locale << " " << r.n;
  }
}

TEST(PluralRules, ExtremeCountsDoNotOverflow) {
  const auto lo = std::numeric_limits<std::int64_t>::min();
  const auto hi = std::numeric_limits<std::int64_t>::max();
  // The absolute value of min ends in 808, max in 807.
  EXPECT_EQ(plural_rules::cardinal("ru", lo), many);
  EXPECT_EQ(plural_rules::cardinal("ru", lo + 7), one);  // ...801
  EXPECT_EQ(plural_rules::cardinal("ru", hi), many);
  EXPECT_EQ(plural_rules::cardinal("fr", lo), other);
}

TEST(PluralRules, NamesRoundTrip) {
  for (auto c : {PluralCategory::zero, one, PluralCategory::two, few, many, other}) {
    EXPECT_EQ(plural_rules::fromName(plural_rules::name(c)), c);
  }
  EXPECT_EQ(plural_rules::fromName("several"), std::nullopt);
}

}  // namespace plural_rules_test
