// The theme's font by language and its colours and replaced text styles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/l10n/locale.h"
#include "app/ui/frame/app_theme.h"

namespace app_theme_test {

using namespace talpex;

// The region matters only together with the language: zh-TW takes the TC font, while en-TW stays
// with SC. The script alone does not decide either, so zh-Hant gets SC and only zh-Hant-TW gets
// TC.
TEST(AppTheme, ChoosesTheBundledFontByLanguageAndRegion) {
  struct Row {
    std::string tag;
    std::string family;
    std::vector<std::string> fallback;
  };
  // The fallbacks wherever NotoSansSC is the main font. Each list here keeps the order SC, TC,
  // NotoSans, Thai and leaves out the main family, so for "th" it is SC, TC, NotoSans.
  const std::vector<std::string> notSc{"NotoSansTC", "NotoSans", "NotoSansThai"};
  const std::vector<Row> rows = {
      {"zh-TW", "NotoSansTC", {"NotoSansSC", "NotoSans", "NotoSansThai"}},
      {"zh-Hant-TW", "NotoSansTC", {"NotoSansSC", "NotoSans", "NotoSansThai"}},
      {"zh", "NotoSansSC", notSc},
      // TP is the old code of Timor-Leste, not Taiwan.
      {"zh-TP", "NotoSansSC", notSc},
      {"zh-Hant", "NotoSansSC", notSc},
      {"th", "NotoSansThai", {"NotoSansSC", "NotoSansTC", "NotoSans"}},
      {"ru", "NotoSans", {"NotoSansSC", "NotoSansTC", "NotoSansThai"}},
      {"vi", "NotoSans", {"NotoSansSC", "NotoSansTC", "NotoSansThai"}},
      {"en", "NotoSansSC", notSc},
      {"de", "NotoSansSC", notSc},
      // The deprecated code of Indonesian reads as "id".
      {"in", "NotoSansSC", notSc},
      {"en-TW", "NotoSansSC", notSc},
  };
  for (const Row& r : rows) {
    const Locale locale = locale::parse(r.tag);
    EXPECT_EQ(AppTheme::bundledFontFor(locale), r.family) << r.tag;
    // The theme must carry the same family as the direct lookup, so a theme that chose its font by
    // another rule would fail here.
    const ThemeData theme = AppTheme::lightTheme(locale);
    EXPECT_EQ(theme.fontFamily, r.family) << r.tag;
    EXPECT_EQ(theme.fontFamilyFallback, r.fallback) << r.tag;
  }
}

TEST(AppTheme, LightThemeHoldsTheColoursAndReplacedStyles) {
  const ThemeData theme = AppTheme::lightTheme({"en", "", ""});
  const ColorScheme& c = theme.colorScheme;
  EXPECT_EQ(c.primary, 0xFF10B981u);
  EXPECT_EQ(c.onPrimary, 0xFFFFFFFFu);
  EXPECT_EQ(c.secondary, 0xFF06B6D4u);
  EXPECT_EQ(c.onSecondary, 0xFF000000u);
  EXPECT_EQ(c.error, 0xFFFF7675u);
  EXPECT_EQ(c.onError, 0xFFFFFFFFu);
  EXPECT_EQ(c.surface, 0xFFFFFFFFu);
  EXPECT_EQ(c.onSurface, 0xFF222222u);
  EXPECT_EQ(c.background, 0xFFFFFFFFu);
  EXPECT_EQ(c.onBackground, 0xFF000000u);
  EXPECT_EQ(theme.scaffoldBackgroundColor, 0xFFF1F5F9u);
  EXPECT_EQ(theme.primaryColor, 0xFF10B981u);
  EXPECT_EQ(theme.iconColor, 0xFF94A3B8u);

  const TextTheme& t = theme.textTheme;
  // The styles are held by value and compared whole, so a row fails if its size, weight or colour
  // differs.
  struct Row {
    const char* name;
    TextStyle actual;
    TextStyle expected;
  };
  // Of these styles only bodySmall is grey, in the same value as the icon colour; the others share
  // the onSurface ink. The two unreplaced styles have size 0 but still keep their own weights,
  // regular for displayLarge and medium for labelSmall.
  const Row rows[] = {
      {"bodyLarge", t.bodyLarge, {15, FontWeight::medium, 0xFF222222}},
      {"bodyMedium", t.bodyMedium, {14, FontWeight::medium, 0xFF222222}},
      {"bodySmall", t.bodySmall, {13, FontWeight::medium, 0xFF94A3B8}},
      {"titleMedium", t.titleMedium, {15, FontWeight::medium, 0xFF222222}},
      {"titleSmall", t.titleSmall, {14, FontWeight::medium, 0xFF222222}},
      {"titleLarge", t.titleLarge, {22, FontWeight::regular, 0xFF222222}},
      // Unreplaced styles take the application font's size, in the ink colour.
      {"displayLarge", t.displayLarge, {0, FontWeight::regular, 0xFF222222}},
      {"labelSmall", t.labelSmall, {0, FontWeight::medium, 0xFF222222}},
  };
  for (const Row& r : rows) EXPECT_EQ(r.actual, r.expected) << r.name;
}

// English and Thai differ in both font fields, the main family and the fallback list. Once these
// are copied across, the themes must be equal, so any other compared field that varied with the
// locale would fail the last check. A new field meant to follow the locale has to be copied here
// as well.
TEST(AppTheme, ALocaleChangeChangesOnlyTheFont) {
  ThemeData en = AppTheme::lightTheme({"en", "", ""});
  const ThemeData th = AppTheme::lightTheme({"th", "", ""});
  // Without this check the final equality would also hold if the locale had no effect at all.
  EXPECT_NE(en, th);
  en.fontFamily = th.fontFamily;
  en.fontFamilyFallback = th.fontFamilyFallback;
  EXPECT_EQ(en, th);
}

}  // namespace app_theme_test
