/*
 * Turns locale tags into a Locale and back into joined text. parse cuts the tag with subtags,
 * checks the pieces by position and normalises their case; toString and languageTag share
 * joinCodes, which swaps deprecated codes for current ones. That swap happens on output, not in
 * parse: parse("in") keeps "in", so it does not compare equal to parse("id"), although both print
 * as "id".
 */
#include "app/l10n/locale.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>
#include <vector>

#include "app/core/runtime/errors.h"

namespace talpex::locale {
namespace {

using Replacement = std::pair<std::string_view, std::string_view>;

constexpr std::array<Replacement, 5> _languages = {{
    {"in", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"},
}};

constexpr std::array<Replacement, 6> _regions = {{
    {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"},
}};

// One exact, case-sensitive pass: a code must already have the table's case, as parse leaves it,
// and a replacement is not looked up again.
template <std::size_t N>
std::string replace(const std::array<Replacement, N>& table, std::string_view code) {
  for (const auto& [old, current] : table) {
    if (old == code) return std::string(current);
  }
  return std::string(code);
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool allOf(std::string_view s, bool (*pred)(char)) { return std::all_of(s.begin(), s.end(), pred); }

// Empty pieces are kept, so an empty tag gives one empty piece and parts.front() in parse is
// valid.
std::vector<std::string_view> subtags(std::string_view tag) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = tag.find_first_of("-_", start);
    out.push_back(tag.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

}  // namespace

std::string canonicalLanguage(std::string_view code) { return replace(_languages, code); }

std::string canonicalRegion(std::string_view code) { return replace(_regions, code); }

Locale parse(std::string_view tag) {
  const std::vector<std::string_view> parts = subtags(tag);
  const std::string_view language = parts.front();
  if (language.size() < 2 || language.size() > 3 || !allOf(language, isAlpha)) {
    throw FormatError("Invalid locale \"" + std::string(tag) + "\"");
  }
  Locale out;
  std::transform(language.begin(), language.end(), std::back_inserter(out.languageCode), lower);
  std::size_t i = 1;
  if (i < parts.size() && parts[i].size() == 4 && allOf(parts[i], isAlpha)) {
    out.scriptCode.push_back(upper(parts[i][0]));
    std::transform(parts[i].begin() + 1, parts[i].end(), std::back_inserter(out.scriptCode), lower);
    ++i;
  }
  // A piece that is no region is skipped without an error: the "1996" of "de-1996" fails both
  // tests and leaves countryCode empty. Pieces after it are not tried.
  if (i < parts.size()) {
    const std::string_view region = parts[i];
    if ((region.size() == 2 && allOf(region, isAlpha)) || (region.size() == 3 && allOf(region, isDigit))) {
      // upper leaves digits as they are, so "419" passes through unchanged.
      std::transform(region.begin(), region.end(), std::back_inserter(out.countryCode), upper);
    }
  }
  return out;
}

namespace {

std::string joinCodes(const Locale& locale, const char* separator) {
  std::string out = canonicalLanguage(locale.languageCode);
  if (!locale.scriptCode.empty()) out += separator + locale.scriptCode;
  if (!locale.countryCode.empty()) out += separator + canonicalRegion(locale.countryCode);
  return out;
}

}  // namespace

std::string toString(const Locale& locale) { return joinCodes(locale, "_"); }

std::string languageTag(const Locale& locale) { return joinCodes(locale, "-"); }

}  // namespace talpex::locale
