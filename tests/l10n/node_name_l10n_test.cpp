// Node display names in the interface language, and the name tables.
#include <gtest/gtest.h>

#include <string>

#include "app/l10n/node_name_l10n.h"

namespace node_name_l10n_test {

using namespace talpex;

namespace {

std::string repeat(const std::string& word, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += word;
  return out;
}

}  // namespace

TEST(NodeNameL10n, LocalizesCountryAndCity) {
  const std::string ideographicSpace = "\xe3\x80\x80";
  struct Case {
    const char* locale;
    std::string name;
    std::optional<std::string> country;
    std::string expected;
  };
  const Case cases[] = {
      // English keeps every name.
      {"en", "Tokyo 01", "JP", "Tokyo 01"},
      {"en-GB", "Premium 7", "DE", "Premium 7"},
      // A language outside the ten uses the English texts.
      {"ja", "Tokyo 01", "JP", "Japan - Tokyo 01"},
      // The deprecated code for Indonesian reads as "id".
      {"in", "Tokyo 01", "JP", "Jepang - Tokyo 01"},
      // Chinese: the region picks the script; codes are upper-cased.
      {"zh", "Tokyo 01", "jp", "日本 - 东京 01"},
      {"zh-HK", "Tokyo 01", "jp", "日本 - 東京 01"},
      {"zh-Hant-TW", "Tokyo 01", "JP", "日本 - 東京 01"},
      {"zh-MO", "Tokyo 01", "JP", "日本 - 東京 01"},
      {"zh-SG", "Tokyo 01", "JP", "日本 - 东京 01"},
      // After " - ": the city, or the rest unchanged.
      {"de", "JP - Osaka 2", "JP", "Japan - Osaka 2"},
      {"de", "US - Somewhere 3", "US", "USA - Somewhere 3"},
      {"ru", "US - New York - 2", "US", "США - Нью-Йорк - 2"},
      // The longest key wins; words are matched case-insensitively, joined by one blank.
      {"es", "Los Angeles 5", "US", "Estados Unidos - Los Ángeles 5"},
      {"es", "LOS \t ANGELES  5", "US", "Estados Unidos - Los Ángeles  5"},
      {"vi", "Ho Chi Minh City 2", "VN", "Việt Nam - Hồ Chí Minh 2"},
      {"zh", "Premium Tokyo 3", "JP", "日本 - 东京 3"},
      // No city: the trailing number with its whole white-space run, or the country alone.
      {"fr", "Premium 7", "DE", "Allemagne 7"},
      {"fr", "Premium", "DE", "Allemagne"},
      {"fr", "Premium \t 12", "DE", "Allemagne \t 12"},
      {"fr", "Premium7", "DE", "Allemagne"},
      {"fr", "Premium 7a", "DE", "Allemagne"},
      {"fr", "Premium \xd9\xa3", "DE", "Allemagne"},  // Arabic-Indic digit is no \d
      // Unicode white space separates words too.
      {"zh", "Tokyo" + ideographicSpace + "01", "JP", "日本 - 东京" + ideographicSpace + "01"},
      {"fr", "Premium" + ideographicSpace + "7", "DE", "Allemagne" + ideographicSpace + "7"},
      // No country, an empty one, or one outside the table: unchanged.
      {"fr", "Tokyo 01", std::nullopt, "Tokyo 01"},
      {"fr", "Tokyo 01", "", "Tokyo 01"},
      {"fr", "Tokyo 01", "XX", "Tokyo 01"},
      {"fr", "", "DE", "Allemagne"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " / " + c.name);
    EXPECT_EQ(node_name_l10n::localizeNodeName(c.name, c.country, locale::parse(c.locale)), c.expected);
  }
}

TEST(NodeNameL10n, LongNamesStayBounded) {
  const auto es = locale::parse("es");
  const std::string filler = repeat("node ", 999);
  EXPECT_EQ(node_name_l10n::localizeNodeName(filler + "42", "DE", es), "Alemania 42");
  EXPECT_EQ(node_name_l10n::localizeNodeName(filler + "New York 9", "US", es), "Estados Unidos - Nueva York 9");
  EXPECT_EQ(node_name_l10n::localizeNodeName(repeat("x", 100000), "DE", es), "Alemania");
}

TEST(NodeNameL10n, TablesHoldEveryEntryInTenLanguages) {
  EXPECT_EQ(node_name_l10n::countryTable().size(), 46u);
  EXPECT_EQ(node_name_l10n::cityTable().size(), 47u);
  const std::vector<std::string> languages = {"en", "zh", "zh_TW", "th", "vi", "id", "fr", "de", "es", "ru"};
  for (const Json* table : {&node_name_l10n::countryTable(), &node_name_l10n::cityTable()}) {
    for (const auto& [key, entry] : table->items()) {
      SCOPED_TRACE(key);
      std::vector<std::string> keys;
      for (const auto& [lang, text] : entry.items()) keys.push_back(lang);
      EXPECT_EQ(keys, languages);
    }
  }
  // One row per language, as transcribed.
  struct Row {
    bool country;
    const char* key;
    const char* lang;
    const char* text;
  };
  const Row rows[] = {
      {true, "US", "en", "United States"},     {true, "SA", "zh", "沙特阿拉伯"},
      {true, "AU", "zh_TW", "澳洲"},           {true, "GB", "th", "สหราชอาณาจักร"},
      {true, "CZ", "vi", "Cộng hòa Séc"},      {false, "moscow", "id", "Moskow"},
      {false, "abu dhabi", "fr", "Abou Dabi"}, {false, "ho chi minh city", "de", "Ho-Chi-Minh-Stadt"},
      {false, "mumbai", "es", "Bombay"},       {true, "ZA", "ru", "ЮАР"},
      {false, "sao paulo", "en", "São Paulo"}, {true, "CN", "zh_TW", "中國"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.key) + "/" + r.lang);
    const Json& table = r.country ? node_name_l10n::countryTable() : node_name_l10n::cityTable();
    EXPECT_EQ(table.at(r.key).at(r.lang), r.text);
  }
}

}  // namespace node_name_l10n_test
