// The data of the translated tables, key by key, against the English data and
// the plural rule: places, plural forms, numbers and names, copies of English,
// and typography.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/runtime/json_read.h"
#include "app/core/runtime/utf_text.h"
#include "app/l10n/plural_rules.h"
#include "app/l10n/text_keys.h"
#include "testing/digit_runs.h"
#include "testing/temp_dir.h"

namespace text_data_test {

using namespace talpex;

namespace {

const std::vector<std::string> kTranslated = {"de", "es", "fr", "id", "ru", "th", "vi"};

Json readTable(const std::string& name) {
  return json_read::parse(testkit::readFile(std::string(TALPEX_SOURCE_DIR) + "/app/l10n/data/" + name + ".json"));
}

const Json& english() {
  static const Json en = readTable("en");
  return en;
}

const Json& translated(const std::string& lang) {
  static std::map<std::string, Json> tables;
  auto it = tables.find(lang);
  if (it == tables.end()) it = tables.emplace(lang, readTable(lang)).first;
  return it->second;
}

// One text of a key's value and where it sits: "" for a plain text, "text"
// for the body of a message with a noun phrase, "one"/"other" for a form,
// "deviceWord.one" for a form of a noun phrase.
struct Piece {
  std::string where;
  std::string text;
};

std::vector<Piece> pieces(const Json& value) {
  if (value.is_string()) return {{"", value.get<std::string>()}};
  std::vector<Piece> out;
  for (const auto& [name, v] : value.items()) {
    if (name == "plural") continue;
    if (v.is_string()) {
      out.push_back({name, v.get<std::string>()});
      continue;
    }
    for (const Piece& p : pieces(v)) out.push_back({name + "." + p.where, p.text});
  }
  return out;
}

bool isForm(const Piece& p) { return p.where != "" && p.where != "text"; }
bool isNounPhraseForm(const Piece& p) { return p.where.find('.') != std::string::npos; }

// The names in braces, sorted.
std::vector<std::string> places(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
    const std::size_t close = text.find('}', open);
    if (close == std::string::npos) break;
    out.push_back(text.substr(open + 1, close - open - 1));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The names of the noun phrases a value defines ("deviceWord").
std::vector<std::string> partNames(const Json& value) {
  std::vector<std::string> out;
  if (!value.is_object() || !value.contains("text")) return out;
  for (const auto& [name, v] : value.items()) {
    if (name != "text") out.push_back(name);
  }
  return out;
}

// The categories of a choice, "other" included.
std::set<std::string> categories(const Json& choice) {
  std::set<std::string> out;
  for (const auto& [name, v] : choice.items()) {
    if (name != "plural") out.insert(name);
  }
  return out;
}

// The categories the rule gives integers in a language, over counts that
// reach each of them (last digits, teens, millions, negatives).
std::set<std::string> ruleCategories(const std::string& lang) {
  std::set<std::string> out;
  std::vector<std::int64_t> counts;
  for (std::int64_t n = -130; n <= 1200; ++n) counts.push_back(n);
  for (std::int64_t m : {1, 2, 5, 21, 1000}) counts.push_back(m * 1'000'000);
  for (std::int64_t n : counts) out.insert(std::string(plural_rules::name(plural_rules::cardinal(lang, n))));
  return out;
}

// The noun phrases a message may choose by number, with the integer parameter
// that picks each. Where English writes one noun for every count (the reward
// days), the languages with plural forms still choose theirs.
const std::map<std::string, std::map<std::string, std::string>> kNounPhrases = {
    {"deviceLimitExceededN", {{"deviceWord", "limit"}}},
    {"referralReward", {{"dayWord", "days"}}},
    {"referralRewardBoth", {{"inviterDayWord", "inviterDays"}, {"friendDayWord", "friendDays"}}},
};

bool holdsCharIn(const std::string& text, char16_t first, char16_t last) {
  const std::u16string units = utf_text::toUtf16(text);
  return std::any_of(units.begin(), units.end(), [&](char16_t c) { return c >= first && c <= last; });
}

}  // namespace

TEST(TextData, MessagesKeepTheEnglishPlacesAndFixedTextsHoldNone) {
  for (const std::string& lang : kTranslated) {
    for (TextKey k : text_keys::all()) {
      const std::string key(text_keys::name(k));
      const Json& own = translated(lang)[key];
      std::vector<std::string> params;
      for (const ParamSpec& p : text_keys::params(k)) params.emplace_back(p.name);
      std::sort(params.begin(), params.end());
      // A noun phrase is one the message may choose, and placed in the body only.
      const auto parts = partNames(own);
      const auto allowed = kNounPhrases.find(key);
      for (const std::string& part : parts) {
        EXPECT_TRUE(allowed != kNounPhrases.end() && allowed->second.count(part)) << lang << " " << key << " " << part;
      }
      std::vector<std::string> bodyPlaces = params;
      bodyPlaces.insert(bodyPlaces.end(), parts.begin(), parts.end());
      std::sort(bodyPlaces.begin(), bodyPlaces.end());
      for (const Piece& p : pieces(own)) {
        const std::string at = lang + " " + key + " " + p.where + ": " + p.text;
        if (!text_keys::isMessage(k) || isNounPhraseForm(p)) {
          EXPECT_EQ(p.text.find_first_of("{}"), std::string::npos) << at;
          continue;
        }
        EXPECT_EQ(places(p.text), p.where == "text" ? bodyPlaces : params) << at;
        // Braces only around a place.
        const auto braces = std::count_if(p.text.begin(), p.text.end(), [](char c) { return c == '{' || c == '}'; });
        EXPECT_EQ(static_cast<std::size_t>(braces), 2 * places(p.text).size()) << at;
      }
    }
  }
}

TEST(TextData, PluralChoicesHoldTheCategoriesOfTheirLanguage) {
  // Categories of the rule that a table leaves to its "other" form on purpose,
  // by the name of the choice: the key, or the noun phrase.
  struct FallBack {
    std::string lang;
    std::set<std::string> choices;
    std::set<std::string> toOther;
  };
  const std::set<std::string> everyChoice = {"daysCount", "hoursCount",     "deviceWord",
                                             "dayWord",   "inviterDayWord", "friendDayWord"};
  const std::vector<FallBack> fallBacks = {
      {"es", everyChoice, {"many"}},
      {"fr", everyChoice, {"many"}},
      {"ru", {"deviceWord"}, {"few", "many"}},
  };
  const std::set<std::string> singleForm = {"id", "th", "vi"};
  const std::set<std::string> countKeys = {"daysCount", "hoursCount"};

  for (const std::string& lang : kTranslated) {
    const auto rule = ruleCategories(lang);
    for (const auto& [key, own] : translated(lang).items()) {
      const auto nouns = kNounPhrases.find(key);
      if (!countKeys.count(key) && nouns == kNounPhrases.end()) {
        EXPECT_TRUE(own.is_string()) << lang << " " << key;
        continue;
      }
      if (singleForm.count(lang)) {
        EXPECT_TRUE(own.is_string()) << lang << " " << key << ": one text, no choice";
        continue;
      }
      ASSERT_TRUE(own.is_object()) << lang << " " << key;
      // Each choice: its name, its data and the parameter that must pick it.
      struct Choice {
        std::string name;
        const Json* data;
        std::string param;
      };
      std::vector<Choice> choices;
      if (countKeys.count(key)) {
        choices.push_back({key, &own, "count"});
      } else {
        EXPECT_EQ(partNames(own).size(), nouns->second.size()) << lang << " " << key;
        for (const auto& [name, param] : nouns->second) {
          ASSERT_TRUE(own.contains(name)) << lang << " " << key << " lacks " << name;
          choices.push_back({name, &own[name], param});
        }
      }
      for (const Choice& c : choices) {
        const std::string at = lang + " " + key + " " + c.name;
        ASSERT_TRUE(c.data->is_object()) << at;
        EXPECT_EQ((*c.data)["plural"], c.param) << at;
        std::set<std::string> expected = rule;
        for (const FallBack& f : fallBacks) {
          if (f.lang != lang || !f.choices.count(c.name)) continue;
          for (const std::string& cat : f.toOther) expected.erase(cat);
        }
        expected.insert("other");
        EXPECT_EQ(categories(*c.data), expected) << at;
      }
    }
  }
}

TEST(TextData, RewardDayNounsTakeTheFormsOfDaysCount) {
  // Each day noun of the reward messages follows its own number and is the
  // noun of daysCount in every form a whole number reaches (ru's "other" is
  // reached by none and may differ).
  for (const std::string& lang : kTranslated) {
    const Json& days = translated(lang)["daysCount"];
    if (!days.is_object()) continue;
    const auto rule = ruleCategories(lang);
    for (const char* key : {"referralReward", "referralRewardBoth"}) {
      const Json& own = translated(lang)[key];
      ASSERT_TRUE(own.is_object()) << lang << " " << key;
      for (const auto& [name, param] : kNounPhrases.at(key)) {
        const std::string at = lang + " " + key + " " + name;
        EXPECT_NE(own["text"].get<std::string>().find("{" + param + "} {" + name + "}"), std::string::npos) << at;
        ASSERT_TRUE(own.contains(name)) << at;
        for (const auto& [category, form] : own[name].items()) {
          if (category == "plural" || !rule.count(category)) continue;
          ASSERT_TRUE(days.contains(category)) << at << " " << category;
          EXPECT_EQ(days[category], "{count} " + form.get<std::string>()) << at << " " << category;
        }
      }
    }
  }
}

TEST(TextData, NumbersAndNamesFollowEnglish) {
  const std::vector<std::string> names = {"VPN", "TUN", "IP", "CIDR"};
  for (const std::string& lang : kTranslated) {
    for (const auto& [key, own] : translated(lang).items()) {
      const auto englishPieces = pieces(english()[key]);
      const auto ownPieces = pieces(own);
      // English states its numbers once per text; every translated text states the same.
      const auto numbers = testkit::digit_runs::of(englishPieces.front().text);
      for (const Piece& p : englishPieces) ASSERT_EQ(testkit::digit_runs::of(p.text), numbers) << key;
      bool englishNamesProduct = false;
      bool namesProduct = false;
      for (const Piece& p : englishPieces) englishNamesProduct |= p.text.find("Talpex") != std::string::npos;
      for (const Piece& p : ownPieces) {
        const std::string at = lang + " " + key + " " + p.where + ": " + p.text;
        EXPECT_EQ(testkit::digit_runs::of(p.text), numbers) << at;
        namesProduct |= p.text.find("Talpex") != std::string::npos;
        if (isForm(p)) continue;
        for (const std::string& n : names) {
          if (englishPieces.front().text.find(n) == std::string::npos) continue;
          EXPECT_NE(p.text.find(n), std::string::npos) << at << " lacks " << n;
        }
      }
      EXPECT_EQ(namesProduct, englishNamesProduct) << lang << " " << key;
    }
  }
}

TEST(TextData, TranslatedTextsAreNotCopiesOfEnglish) {
  // Words that these languages write as English does.
  const std::map<std::string, std::set<std::string>> sameAsEnglish = {
      {"de", {"feedbackSupport", "feedbackTitle", "planPremium", "suggestionFeedback", "understood"}},
      {"es", {"general", "planPremium"}},
      {"fr", {"planPremium", "understood"}},
      {"id", {"email", "planPremium", "trafficLabel"}},
      {"ru", {}},
      {"th", {}},
      {"vi", {"email"}},
  };
  // Texts that are nothing but a place.
  const std::set<std::string> bare = {"remainingDuration"};
  struct Script {
    char16_t first, last;
  };
  const std::map<std::string, Script> scripts = {{"ru", {u'\u0400', u'\u04FF'}}, {"th", {u'\u0E01', u'\u0E5B'}}};

  for (const std::string& lang : kTranslated) {
    const auto& allowed = sameAsEnglish.at(lang);
    for (const auto& [key, own] : translated(lang).items()) {
      std::map<std::string, std::string> englishByPlace;
      for (const Piece& p : pieces(english()[key])) englishByPlace[p.where] = p.text;
      for (const Piece& p : pieces(own)) {
        const std::string at = lang + " " + key + " " + p.where + ": " + p.text;
        const auto en = englishByPlace.find(p.where);
        if (en != englishByPlace.end() && en->second == p.text) {
          EXPECT_TRUE(allowed.count(key) || bare.count(key)) << at << " is the English text";
        }
        const auto script = scripts.find(lang);
        if (script != scripts.end() && !bare.count(key)) {
          EXPECT_TRUE(holdsCharIn(p.text, script->second.first, script->second.last)) << at;
        }
      }
    }
  }
}

TEST(TextData, SpanishIsLatinAmericanThroughout) {
  // The fixed product texts write Latin American Spanish ("seleccionaste"),
  // so the others do too: stems of words that only Spain uses for these texts.
  const std::vector<std::string> spainOnly = {"introduc", "ajuste", "caduc", "comprob", "comprueb", "ordenador"};
  for (const auto& [key, own] : translated("es").items()) {
    for (const Piece& p : pieces(own)) {
      const std::string lower = utf_text::asciiLower(p.text);
      for (const std::string& word : spainOnly) {
        EXPECT_EQ(lower.find(word), std::string::npos) << key << " " << p.where << ": " << p.text;
      }
    }
  }
}

TEST(TextData, TypographyOfEachLanguage) {
  // Characters that a copy from a word processor brings along, and the
  // single-character ellipsis where the texts write three dots. French keeps
  // the narrow no-break space, in the places checked below.
  const char16_t narrowNoBreak = u'\u202F';
  const std::u16string stray = u"\u00A0\u2007\u200B\u200C\u200D\u200E\u200F\u2060\uFEFF\u2026";
  for (const std::string& lang : kTranslated) {
    const bool french = lang == "fr";
    for (const auto& [key, own] : translated(lang).items()) {
      for (const Piece& p : pieces(own)) {
        const std::string at = lang + " " + key + " " + p.where + ": " + p.text;
        ASSERT_TRUE(utf_text::isValidUtf8(p.text)) << at;
        const std::u16string units = utf_text::toUtf16(p.text);
        EXPECT_EQ(units.find_first_of(stray), std::u16string::npos) << at;
        if (!french) {
          EXPECT_EQ(units.find(narrowNoBreak), std::u16string::npos) << at;
        }
        // Composed letters: no combining accent after a Latin or Cyrillic letter.
        EXPECT_FALSE(holdsCharIn(p.text, u'\u0300', u'\u036F')) << at;
        // One line break, in the device removal question only, between two lines.
        const auto breaks = std::count(p.text.begin(), p.text.end(), '\n');
        EXPECT_EQ(breaks, key == "deleteDeviceConfirm" ? 1 : 0) << at;
        for (char c : p.text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << at;
        EXPECT_EQ(utf_text::trimAscii(p.text), p.text) << at;
        EXPECT_EQ(p.text.find("  "), std::string::npos) << at;
        // French binds ; : ? ! and % to the word before, and the guillemets to
        // what they quote, with a narrow no-break space, so that a line never
        // begins with the mark; it sets that space nowhere else. The others set
        // no blank before ; : ? !.
        for (std::size_t i = 0; i < units.size(); ++i) {
          const char16_t c = units[i];
          const char16_t before = i > 0 ? units[i - 1] : u'\0';
          const char16_t after = i + 1 < units.size() ? units[i + 1] : u'\0';
          const bool spacedMark = std::u16string_view(u";:?!").find(c) != std::u16string_view::npos;
          if (spacedMark) {
            EXPECT_NE(before, u' ') << at;
            EXPECT_EQ(before == narrowNoBreak, french) << at;
          }
          if (!french) continue;
          if (c == u'%' || c == u'»') {
            EXPECT_EQ(before, narrowNoBreak) << at;
          }
          if (c == u'«') {
            EXPECT_EQ(after, narrowNoBreak) << at;
          }
          if (c == narrowNoBreak) {
            EXPECT_TRUE(std::u16string_view(u";:?!%»").find(after) != std::u16string_view::npos || before == u'«')
                << at;
          }
        }
        if (lang == "es") {
          EXPECT_EQ(std::count(units.begin(), units.end(), u'¿'), std::count(units.begin(), units.end(), u'?')) << at;
        }
        if (lang == "th") {
          const bool ellipsis = p.text.size() >= 3 && p.text.ends_with("...");
          EXPECT_TRUE(ellipsis || !p.text.ends_with(".")) << at << ": no full stop in Thai";
        }
      }
    }
  }
}

}  // namespace text_data_test
