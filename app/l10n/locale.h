#pragma once

#include <string>
#include <string_view>

namespace talpex {

// A locale as the text catalogue sees it: a language code, an optional
// script code and an optional region code (empty when absent).
struct Locale {
  std::string languageCode;
  std::string scriptCode;
  std::string countryCode;

  bool operator==(const Locale&) const = default;
};

namespace locale {

// The current code for a deprecated one ("in" -> "id", "iw" -> "he", ...);
// any other code is returned as it is.
std::string canonicalLanguage(std::string_view code);
// "BU" -> "MM", "DD" -> "DE", "FX" -> "FR", "TP" -> "TL", "YD" -> "YE", "ZR" -> "CD".
std::string canonicalRegion(std::string_view code);

// Reads a tag such as "zh-Hant-TW", "zh_TW" or "en": subtags separated by "-"
// or "_", a language of two or three letters, then an optional four-letter
// script and an optional region of two letters or three digits; later
// subtags (variants, extensions) are ignored. Case is normalised ("zh",
// "Hant", "TW"). FormatError on an empty tag or a malformed language.
Locale parse(std::string_view tag);

// The present codes, canonical, joined by "_": "pt_BR", "zh_Hant_TW", "in" -> "id".
std::string toString(const Locale& locale);
// The same codes joined by "-", as the backend's queries take them: "zh-TW", "zh-Hant-TW".
std::string languageTag(const Locale& locale);

}  // namespace locale
}  // namespace talpex
