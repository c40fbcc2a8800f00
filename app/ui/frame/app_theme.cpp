/*
 * Builds the light theme as plain data: one fixed palette and set of text styles, with only the
 * fonts depending on the locale. `lightTheme` takes the locale's main font from `bundledFontFor`
 * and the others from `bundledFamilies` as fall-backs, so a name returned by the first must also
 * be in the second.
 */
#include "app/ui/frame/app_theme.h"

namespace talpex {
namespace {

constexpr ThemeColor kInk = 0xFF222222;
constexpr ThemeColor kSlate = 0xFF94A3B8;
constexpr ThemeColor kGreen = 0xFF10B981;
constexpr ThemeColor kWhite = 0xFFFFFFFF;
constexpr ThemeColor kBlack = 0xFF000000;

TextTheme textTheme() {
  // Unreplaced styles keep their standard weights, the application font's
  // size and the ink colour; title large (the device card's title) is 22 px.
  const TextStyle regular{0, FontWeight::regular, kInk};
  const TextStyle label{0, FontWeight::medium, kInk};
  // Designated initialisers must follow the order in which `TextTheme` declares its fields; the
  // same holds for the colour scheme below.
  return {
      .displayLarge = regular,
      .displayMedium = regular,
      .displaySmall = regular,
      .headlineLarge = regular,
      .headlineMedium = regular,
      .headlineSmall = regular,
      .titleLarge = {22, FontWeight::regular, kInk},
      .titleMedium = {15, FontWeight::medium, kInk},
      .titleSmall = {14, FontWeight::medium, kInk},
      .bodyLarge = {15, FontWeight::medium, kInk},
      .bodyMedium = {14, FontWeight::medium, kInk},
      .bodySmall = {13, FontWeight::medium, kSlate},
      .labelLarge = label,
      .labelMedium = label,
      .labelSmall = label,
  };
}

}  // namespace

const std::vector<std::string>& AppTheme::bundledFamilies() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<std::string> families{"NotoSansSC", "NotoSansTC", "NotoSans", "NotoSansThai"};
  return families;
}

std::string AppTheme::bundledFontFor(const Locale& locale) {
  const std::string language = locale::canonicalLanguage(locale.languageCode);
  // The region matters for Chinese alone; without one, zh takes the simplified font.
  if (language == "zh") return locale::canonicalRegion(locale.countryCode) == "TW" ? "NotoSansTC" : "NotoSansSC";
  if (language == "vi" || language == "ru") return "NotoSans";
  if (language == "th") return "NotoSansThai";
  return "NotoSansSC";
}

ThemeData AppTheme::lightTheme(const Locale& locale) {
  ThemeData theme;
  theme.fontFamily = bundledFontFor(locale);
  for (const std::string& family : bundledFamilies()) {
    // The main font is left out of its own fall-backs: for th they are "NotoSansSC", "NotoSansTC"
    // and "NotoSans", in that order.
    if (family != theme.fontFamily) theme.fontFamilyFallback.push_back(family);
  }
  theme.colorScheme = {
      .primary = kGreen,
      .onPrimary = kWhite,
      .secondary = 0xFF06B6D4,
      .onSecondary = kBlack,
      .error = 0xFFFF7675,
      .onError = kWhite,
      .surface = kWhite,
      .onSurface = kInk,
      .background = kWhite,
      .onBackground = kBlack,
  };
  theme.scaffoldBackgroundColor = 0xFFF1F5F9;
  theme.primaryColor = kGreen;
  theme.iconColor = kSlate;
  theme.textTheme = textTheme();
  return theme;
}

}  // namespace talpex
