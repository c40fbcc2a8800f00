#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/l10n/locale.h"

namespace talpex {

// A colour as 0xAARRGGBB.
using ThemeColor = std::uint32_t;

// Font weights on the usual 100-900 scale (Qt's QFont::Weight uses the same numbers).
enum class FontWeight { light = 300, regular = 400, medium = 500, semibold = 600, bold = 700 };

struct TextStyle {
  // Logical pixels; 0 takes the application font's size.
  double size = 0;
  FontWeight weight = FontWeight::regular;
  ThemeColor color = 0;

  bool operator==(const TextStyle&) const = default;
};

struct ColorScheme {
  ThemeColor primary = 0;
  ThemeColor onPrimary = 0;
  ThemeColor secondary = 0;
  ThemeColor onSecondary = 0;
  ThemeColor error = 0;
  ThemeColor onError = 0;
  ThemeColor surface = 0;
  ThemeColor onSurface = 0;
  ThemeColor background = 0;
  ThemeColor onBackground = 0;

  bool operator==(const ColorScheme&) const = default;
};

// The standard text styles, largest first.
struct TextTheme {
  TextStyle displayLarge, displayMedium, displaySmall;
  TextStyle headlineLarge, headlineMedium, headlineSmall;
  TextStyle titleLarge, titleMedium, titleSmall;
  TextStyle bodyLarge, bodyMedium, bodySmall;
  TextStyle labelLarge, labelMedium, labelSmall;

  bool operator==(const TextTheme&) const = default;
};

// Everything the screens take from the theme. The font family and its
// fall-backs are the bundled names ("NotoSansSC", ...); the GUI maps them to
// the families installed on the system. Every text style uses them.
struct ThemeData {
  std::string fontFamily;
  std::vector<std::string> fontFamilyFallback;
  ColorScheme colorScheme;
  ThemeColor scaffoldBackgroundColor = 0;  // the page background
  ThemeColor primaryColor = 0;
  ThemeColor iconColor = 0;
  TextTheme textTheme;

  bool operator==(const ThemeData&) const = default;
};

// The application's only theme (light), with its font chosen by language.
class AppTheme {
 public:
  // The four families shipped with the application, in fall-back order.
  static const std::vector<std::string>& bundledFamilies();

  // zh with region TW: "NotoSansTC"; other zh: "NotoSansSC"; vi and ru:
  // "NotoSans"; th: "NotoSansThai"; any other language: "NotoSansSC".
  // Language and region are canonicalised first ("in" is "id", "TP" is "TL").
  static std::string bundledFontFor(const Locale& locale);

  // The theme for the locale in effect.
  static ThemeData lightTheme(const Locale& locale);
};

}  // namespace talpex
