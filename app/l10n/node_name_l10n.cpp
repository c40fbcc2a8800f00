#include "app/l10n/node_name_l10n.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/utf_text.h"

namespace talpex::embedded {
extern const char l10n_node_names[];
extern const std::size_t l10n_node_names_size;
}  // namespace talpex::embedded

namespace talpex::node_name_l10n {

namespace {

constexpr std::array<std::string_view, 10> kLanguages = {"en", "zh", "zh_TW", "th", "vi", "id", "fr", "de", "es", "ru"};
// No city key has more words than this, so longer prefixes are never looked up.
constexpr std::size_t kMaxCityWords = 4;
constexpr std::string_view kSeparator = " - ";

void checkTable(const Json& table, std::string_view name) {
  if (!table.is_object() || table.empty()) throw FormatError("Node names: table " + std::string(name) + " is missing");
  for (const auto& [key, entry] : table.items()) {
    if (!entry.is_object() || entry.size() != kLanguages.size()) {
      throw FormatError("Node names: " + key + " must hold the ten languages");
    }
    for (const auto lang : kLanguages) {
      const Json* text = json_read::find(entry, lang);
      if (text == nullptr || !text->is_string() || text->get_ref<const std::string&>().empty()) {
        throw FormatError("Node names: " + key + " has no text for " + std::string(lang));
      }
    }
  }
}

const Json& tables() {
  static const Json data = [] {
    Json parsed = json_read::parse({embedded::l10n_node_names, embedded::l10n_node_names_size});
    checkTable(json_read::requireObject(parsed, "countries"), "countries");
    checkTable(json_read::requireObject(parsed, "cities"), "cities");
    return parsed;
  }();
  return data;
}

// One run of non-white-space characters, as byte offsets into the text.
struct Token {
  std::size_t start;
  std::size_t end;  // exclusive
};

std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    if (const std::size_t space = utf_text::spaceLengthAt(text, i)) {
      i += space;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && utf_text::spaceLengthAt(text, i) == 0) ++i;
    tokens.push_back({start, i});
  }
  return tokens;
}

// The entry's text for lang; English for a language outside the ten.
std::string textFor(const Json& entry, std::string_view lang) {
  const Json* text = json_read::find(entry, lang);
  if (text == nullptr) text = json_read::find(entry, "en");
  return text->get<std::string>();
}

std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string normalizeLang(const Locale& locale) {
  const std::string lang = locale::canonicalLanguage(utf_text::asciiLower(locale.languageCode));
  if (lang != "zh") return lang;
  const std::string region = asciiUpper(locale.countryCode);
  return region == "TW" || region == "HK" || region == "MO" ? "zh_TW" : "zh";
}

std::optional<std::string> translateCountry(const std::optional<std::string>& code, std::string_view lang) {
  if (!code || code->empty()) return std::nullopt;
  const Json* entry = json_read::find(countryTable(), asciiUpper(*code));
  if (entry == nullptr) return std::nullopt;
  return textFor(*entry, lang);
}

// The longest city key made of the tokens from `first` on (longest first),
// translated, followed unchanged by the text after its last token.
std::optional<std::string> leadingCity(std::string_view text, const std::vector<Token>& tokens, std::size_t first,
                                       std::string_view lang) {
  const std::size_t available = tokens.size() - first;
  for (std::size_t n = std::min(available, kMaxCityWords); n >= 1; --n) {
    std::string key;
    for (std::size_t k = first; k < first + n; ++k) {
      if (k > first) key += ' ';
      key += text.substr(tokens[k].start, tokens[k].end - tokens[k].start);
    }
    if (const Json* city = json_read::find(cityTable(), utf_text::asciiLower(key))) {
      return textFor(*city, lang) + std::string(text.substr(tokens[first + n - 1].end));
    }
  }
  return std::nullopt;
}

// The white-space run and the ASCII digits at the very end of the name
// (what "\s+(\d+)$" matches first), or none.
std::optional<std::string_view> trailingNumber(std::string_view name) {
  std::size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  if (digits == name.size()) return std::nullopt;
  // Find the start of the white-space run that ends right before the digits.
  std::optional<std::size_t> runStart;
  for (std::size_t i = 0; i < digits;) {
    if (const std::size_t space = utf_text::spaceLengthAt(name, i)) {
      if (!runStart) runStart = i;
      i += space;
    } else {
      runStart.reset();
      ++i;
    }
  }
  if (!runStart) return std::nullopt;
  return name.substr(*runStart);
}

}  // namespace

const Json& countryTable() { return tables()["countries"]; }

const Json& cityTable() { return tables()["cities"]; }

std::string localizeNodeName(std::string_view name, const std::optional<std::string>& countryCode,
                             const Locale& locale) {
  const std::string lang = normalizeLang(locale);
  if (lang == "en") return std::string(name);
  const auto country = translateCountry(countryCode, lang);
  if (!country) return std::string(name);
  if (const std::size_t sep = name.find(kSeparator); sep != std::string_view::npos) {
    const std::string_view rest = name.substr(sep + kSeparator.size());
    const auto city = leadingCity(rest, tokenize(rest), 0, lang);
    return *country + std::string(kSeparator) + (city ? *city : std::string(rest));
  }
  const std::vector<Token> tokens = tokenize(name);
  // The part of the name from token i on has exactly the tokens from i on.
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (const auto city = leadingCity(name, tokens, i, lang)) return *country + std::string(kSeparator) + *city;
  }
  const auto number = trailingNumber(name);
  return number ? *country + std::string(*number) : *country;
}

}  // namespace talpex::node_name_l10n
