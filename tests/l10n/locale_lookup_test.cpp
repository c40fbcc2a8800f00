// The rule from a locale to a table, the supported list and the unsupported-locale error.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "app/l10n/app_localizations.h"
#include "app/l10n/app_localizations_tables.h"
#include "app/l10n/locale.h"

using namespace talpex;

TEST(LocaleLookup, MapsEachLocaleToItsTable) {
  struct Row {
    Locale locale;
    std::string localeName;
  };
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
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->localeName(), r.localeName) << locale::toString(r.locale);
    EXPECT_TRUE(app_localizations::isSupported(r.locale)) << locale::toString(r.locale);
  }
  EXPECT_NE(dynamic_cast<AppLocalizationsZhTw*>(
                app_localizations::lookupAppLocalizations({"zh", "Hant", "TW"}).get()),
            nullptr);
  EXPECT_EQ(typeid(*app_localizations::lookupAppLocalizations({"zh", "Hant", ""})), typeid(AppLocalizationsZh));
  EXPECT_EQ(typeid(*app_localizations::lookupAppLocalizations({"in", "", "ID"})), typeid(AppLocalizationsId));
}

TEST(LocaleLookup, ReadsTagsWrittenEitherWay) {
  struct Row {
    std::string tag;
    Locale expected;
    std::string localeName;
  };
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
  const std::vector<Row> rows = {
      {{"pt", "", "BR"}, "\"pt_BR\". "},
      {{"ja", "", ""}, "\"ja\". "},
      {{"sr", "Latn", "RS"}, "\"sr_Latn_RS\". "},
      {{"iw", "", "IL"}, "\"he_IL\". "},  // written with the current codes
      {{"pt", "", "TP"}, "\"pt_TL\". "},
  };
  for (const Row& r : rows) {
    EXPECT_FALSE(app_localizations::isSupported(r.locale));
    try {
      app_localizations::lookupAppLocalizations(r.locale);
      ADD_FAILURE() << "no error for " << r.written;
    } catch (const UnsupportedLocaleError& e) {
      const std::string start = prefix + r.written;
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
  EXPECT_EQ(app_localizations::supportedLocales(), expected);
  for (const Locale& l : expected) {
    EXPECT_EQ(app_localizations::lookupAppLocalizations(l)->localeName(), locale::toString(l));
  }
}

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

// de, es, fr, id, ru, th and vi have no texts of their own yet: each gives a
// table under its own locale name that reads the English texts.
TEST(LocaleLookup, LanguagesWithoutTextsYetReadEnglish) {
  const auto en = app_localizations::lookupAppLocalizations({"en", "", ""});
  for (std::string lang : {"de", "es", "fr", "id", "ru", "th", "vi"}) {
    const auto t = app_localizations::lookupAppLocalizations({lang, "", ""});
    EXPECT_EQ(t->localeName(), lang);
    for (TextKey k : text_keys::all()) {
      if (text_keys::isMessage(k)) continue;
      EXPECT_EQ(t->text(text_keys::name(k)), en->text(text_keys::name(k))) << lang;
    }
    // The English forms with the English rule: no "0 day" in fr, no missing form in ru.
    EXPECT_EQ(t->daysCount(0), "0 days") << lang;
    EXPECT_EQ(t->daysCount(1), "1 day") << lang;
    EXPECT_EQ(t->daysCount(3), "3 days") << lang;
    EXPECT_EQ(t->deviceLimitExceededN(2), en->deviceLimitExceededN(2)) << lang;
  }
}
