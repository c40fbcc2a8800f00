// The rule from a locale to a table, the supported list and the unsupported-locale error.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "app/l10n/app_localizations.h"
#include "app/l10n/app_localizations_tables.h"
#include "app/l10n/locale.h"
#include "app/l10n/text_table.h"

namespace locale_lookup_test {

using namespace talpex;

// The lookup goes by language, and for Chinese by the region TW as well. Regions and scripts that
// have no table of their own do not make a locale unsupported.
TEST(LocaleLookup, MapsEachLocaleToItsTable) {
  struct Row {
    Locale locale;
    std::string localeName;
  };
  // For Chinese the region decides and the script does not: Hans with TW still gives zh_TW, while
  // Hant without a region gives zh, and so does HK. The old code "in" reaches the Indonesian table
  // under its current name "id".
  const std::vector<Row> rows = {
      {{"zh", "", "TW"}, "zh_TW"},
      {{"zh", "Hant", "TW"}, "zh_TW"},
      {{"zh", "Hans", "TW"}, "zh_TW"},
      {{"zh", "", ""}, "zh"},
      {{"zh", "", "CN"}, "zh"},
      {{"zh", "", "HK"}, "zh"},
      {{"zh", "Hant", ""}, "zh"},
      {{"en", "", ""}, "en"},
      {{"en", "", "GB"}, "en"},
      {{"en", "Latn", "US"}, "en"},
      {{"in", "", ""}, "id"},
      {{"in", "", "ID"}, "id"},
      {{"id", "", ""}, "id"},
      {{"de", "", "AT"}, "de"},
      {{"es", "", "419"}, "es"},
      {{"fr", "", "CA"}, "fr"},
      {{"ru", "", ""}, "ru"},
      {{"th", "", ""}, "th"},
      {{"vi", "", ""}, "vi"},
  };
  for (const Row& r : rows) {
    const auto t = app_localizations::lookupAppLocalizations(r.locale);
    // Stops here on null, since the next line calls through the pointer.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->localeName(), r.localeName) << locale::toString(r.locale);
    EXPECT_TRUE(app_localizations::isSupported(r.locale)) << locale::toString(r.locale);
  }
  // The name alone could be right on the wrong class, so the object's type is checked as well.
  EXPECT_NE(dynamic_cast<AppLocalizationsZhTw*>(
                app_localizations::lookupAppLocalizations({"zh", "Hant", "TW"}).get()),
            nullptr);
  const auto hant = app_localizations::lookupAppLocalizations({"zh", "Hant", ""});
  const auto indonesian = app_localizations::lookupAppLocalizations({"in", "", "ID"});
  // typeid evaluates an operand of polymorphic type, so it gets plain references here and no call
  // on the smart pointer. It reports the exact dynamic type: a class derived from
  // AppLocalizationsZh would not pass for it.
  const AppLocalizations& hantTable = *hant;
  const AppLocalizations& indonesianTable = *indonesian;
  EXPECT_EQ(typeid(hantTable), typeid(AppLocalizationsZh));
  EXPECT_EQ(typeid(indonesianTable), typeid(AppLocalizationsId));
}

// Parsing takes hyphens and underscores alike and brings the case into its usual form, so that the
// lookup can compare codes directly.
TEST(LocaleLookup, ReadsTagsWrittenEitherWay) {
  struct Row {
    std::string tag;
    Locale expected;
    std::string localeName;
  };
  // "zh_hant_tw" becomes zh, Hant, TW: language in lower case, script with a capital, region in
  // upper case. A region may be three digits, as in es-419. What follows the region in
  // "de-DE-u-co-phonebk" is dropped and does not make the tag invalid.
  const std::vector<Row> rows = {
      {"zh-TW", {"zh", "", "TW"}, "zh_TW"},
      {"zh_TW", {"zh", "", "TW"}, "zh_TW"},
      {"zh-Hant-TW", {"zh", "Hant", "TW"}, "zh_TW"},
      {"zh_hant_tw", {"zh", "Hant", "TW"}, "zh_TW"},
      {"zh-CN", {"zh", "", "CN"}, "zh"},
      {"en-GB", {"en", "", "GB"}, "en"},
      {"EN", {"en", "", ""}, "en"},
      {"es-419", {"es", "", "419"}, "es"},
      {"de-DE-u-co-phonebk", {"de", "", "DE"}, "de"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(locale::parse(r.tag), r.expected) << r.tag;
    EXPECT_EQ(app_localizations::lookupAppLocalizations(locale::parse(r.tag))->localeName(), r.localeName)
        << r.tag;
  }
  // The language part is required and is made of letters: empty text, a lone separator, one
  // letter, seven letters and a digit in the code are all refused. A tag that fails here raises a
  // FormatError, unlike a well-formed tag without a table.
  for (std::string bad : {"", "-", "e", "english", "1a"}) {
    EXPECT_THROW(locale::parse(bad), FormatError) << bad;
  }
}

TEST(LocaleLookup, UnsupportedLocaleRaisesTheError) {
  const std::string prefix = "AppLocalizations.delegate failed to load unsupported locale ";
  struct Row {
    Locale locale;
    std::string written;
  };
  // The message joins the codes that are present with underscores, so "ja" stands alone and sr,
  // Latn, RS gives "sr_Latn_RS". Retired codes are replaced first: iw is written as he, and the
  // region TP as TL.
  const std::vector<Row> rows = {
      {{"pt", "", "BR"}, "\"pt_BR\". "},
      {{"ja", "", ""}, "\"ja\". "},
      {{"sr", "Latn", "RS"}, "\"sr_Latn_RS\". "},
      {{"iw", "", "IL"}, "\"he_IL\". "},  // written with the current codes
      {{"pt", "", "TP"}, "\"pt_TL\". "},
  };
  for (const Row& r : rows) {
    // Asking first is the way to avoid the exception; both must use the same rule.
    EXPECT_FALSE(app_localizations::isSupported(r.locale));
    try {
      app_localizations::lookupAppLocalizations(r.locale);
      // Reached when nothing was thrown. It records the failure and lets the loop go on to the
      // remaining rows.
      ADD_FAILURE() << "no error for " << r.written;
    } catch (const UnsupportedLocaleError& e) {
      const std::string start = prefix + r.written;
      // Compares the start only, so the wording of the note after it can change freely.
      EXPECT_EQ(e.message().substr(0, start.size()), start);
      EXPECT_GT(e.message().size(), start.size());  // a note for developers follows
      EXPECT_EQ(e.text(), e.message());
      EXPECT_EQ(std::string(e.what()), e.message());
    }
  }
}

TEST(LocaleLookup, SupportedLocalesInTheirOrder) {
  const std::vector<Locale> expected = {
      {"de", "", ""}, {"en", "", ""}, {"es", "", ""}, {"fr", "", ""}, {"id", "", ""},
      {"ru", "", ""}, {"th", "", ""}, {"vi", "", ""}, {"zh", "", ""}, {"zh", "", "TW"},
  };
  // Compares order as well as content; plain zh stands before its regional form.
  EXPECT_EQ(app_localizations::supportedLocales(), expected);
  for (const Locale& l : expected) {
    // A supported locale must reach a table of its own name and not that of a relative, so zh_TW
    // may not end at zh.
    EXPECT_EQ(app_localizations::lookupAppLocalizations(l)->localeName(), locale::toString(l));
  }
}

// Retired codes are replaced by their successors, languages and regions separately. A code that is
// not retired comes back unchanged, as the "en" and "TW" lines show.
TEST(LocaleLookup, CanonicalCodes) {
  EXPECT_EQ(locale::canonicalLanguage("in"), "id");
  EXPECT_EQ(locale::canonicalLanguage("iw"), "he");
  EXPECT_EQ(locale::canonicalLanguage("ji"), "yi");
  EXPECT_EQ(locale::canonicalLanguage("jw"), "jv");
  EXPECT_EQ(locale::canonicalLanguage("mo"), "ro");
  EXPECT_EQ(locale::canonicalLanguage("en"), "en");
  EXPECT_EQ(locale::canonicalRegion("BU"), "MM");
  EXPECT_EQ(locale::canonicalRegion("DD"), "DE");
  EXPECT_EQ(locale::canonicalRegion("FX"), "FR");
  EXPECT_EQ(locale::canonicalRegion("TP"), "TL");
  EXPECT_EQ(locale::canonicalRegion("YD"), "YE");
  EXPECT_EQ(locale::canonicalRegion("ZR"), "CD");
  EXPECT_EQ(locale::canonicalRegion("TW"), "TW");
}

// Every language but zh_TW holds a text of its own for every key: nothing is
// read from another table, English included.
TEST(LocaleLookup, EveryTableLoadsWithItsOwnTexts) {
  // The address of this object is compared below, so forLanguage must return the same table on
  // repeated calls and not a fresh copy.
  const TextTable& zh = text_table::forLanguage("zh");
  for (const Locale& l : app_localizations::supportedLocales()) {
    const std::string name = locale::toString(l);
    const TextTable& t = text_table::forLanguage(name);
    EXPECT_EQ(t.language(), name);
    if (name == "zh_TW") {
      // The one table that may leave keys out; the check for a full set of keys is skipped for it.
      EXPECT_EQ(t.fallback(), &zh);
      continue;
    }
    EXPECT_EQ(t.fallback(), nullptr) << name;
    // defines() asks about the table's own entries, so a gap cannot hide behind a fall-back.
    for (TextKey k : text_keys::all()) EXPECT_TRUE(t.defines(k)) << name << " " << text_keys::name(k);
  }
  // At this level an unknown language is a StateError; the UnsupportedLocaleError belongs to the
  // lookup by locale.
  EXPECT_THROW(text_table::forLanguage("pt"), StateError);
}

TEST(LocaleLookup, LanguageTagJoinsThePresentCodesWithHyphens) {
  const std::vector<std::pair<Locale, std::string>> rows = {
      {{"zh", "", "TW"}, "zh-TW"},
      {{"zh", "Hant", "TW"}, "zh-Hant-TW"},
      {{"en", "", ""}, "en"},
      {{"in", "", "ID"}, "id-ID"},
  };
  // The loop variable shares its name with the namespace. Before "::" C++ looks for namespaces and
  // types and passes over variables, so both uses work. The last row shows that the codes are made
  // current before joining: in with ID gives "id-ID".
  for (const auto& [locale, tag] : rows) EXPECT_EQ(locale::languageTag(locale), tag);
}

}  // namespace locale_lookup_test
