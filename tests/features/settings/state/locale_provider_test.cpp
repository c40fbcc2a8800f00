// The user locale, the locale in effect and the rule that picks a supported
// locale from the system's list.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/runtime/errors.h"
#include "app/features/settings/state/locale_provider.h"
#include "app/platform/linux/launch_at_startup.h"
#include "app/platform/linux/linux_data_protection.h"
#include "testing/failing_preferences.h"
#include "testing/fixed_system_locales.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

namespace locale_provider_test {

using namespace talpex;
using locale_provider::localeFromLanguageCode;
using locale_provider::resolveAppLocale;
using testkit::runTask;

namespace {

Locale loc(std::string language, std::string region = "") { return Locale{std::move(language), "", std::move(region)}; }

class LocaleNotifierTest : public ::testing::Test {
 protected:
  LocaleNotifierTest() { runTask(settings.init()); }

  std::unique_ptr<LocaleNotifier> make(std::vector<std::string> systemTags) {
    system = std::make_unique<testkit::FixedSystemLocales>(std::move(systemTags));
    return std::make_unique<LocaleNotifier>(settings, *system,
                                            [this](const std::string& line) { console.push_back(line); });
  }

  testkit::TempDir tmp;
  std::shared_ptr<Preferences> prefs = Preferences::openFile(tmp / "preferences.json");
  std::shared_ptr<LinuxDataProtection> protection = std::make_shared<LinuxDataProtection>(tmp / "keys" / "user.key");
  LaunchAtStartup launch{tmp / "autostart"};
  SettingsService settings{[this] { return prefs; }, protection, launch};
  std::unique_ptr<testkit::FixedSystemLocales> system;
  std::vector<std::string> console;
};

}  // namespace

TEST(LocaleFromLanguageCode, MapsTheStoredCodes) {
  struct Case {
    std::string code;
    std::optional<Locale> locale;
  };
  const std::vector<Case> cases = {
      {"", std::nullopt}, {"system", std::nullopt}, {"zh-TW", loc("zh", "TW")}, {"zh", loc("zh")},
      {"en", loc("en")},  {"pt", loc("pt")},        {"pt-BR", loc("pt-BR")},  // any other code stays as stored, without
                                                                              // region
  };
  for (const auto& c : cases) EXPECT_EQ(localeFromLanguageCode(c.code), c.locale) << c.code;
}

TEST(ResolveAppLocale, PicksRegionThenLanguageThenEnglish) {
  struct Case {
    std::vector<Locale> preferred;
    Locale expected;
  };
  const std::vector<Case> cases = {
      {{}, loc("en")},
      {{loc("ja")}, loc("en")},
      {{loc("ja"), loc("de", "DE")}, loc("de")},
      {{loc("zh", "TW")}, loc("zh", "TW")},
      {{loc("zh", "CN")}, loc("zh")},
      {{loc("zh")}, loc("zh")},
      {{Locale{"zh", "Hant", "HK"}}, loc("zh")},
      {{Locale{"zh", "Hant", "TW"}}, loc("zh", "TW")},
      // Earlier preferred locales win over a closer match further down.
      {{loc("en", "US"), loc("zh", "TW")}, loc("en")},
      {{loc("pt", "BR"), loc("fr", "CA"), loc("de")}, loc("fr")},
      // Deprecated codes are matched by their current form.
      {{loc("in", "ID")}, loc("id")},
      // Within the chosen language, a match of language and region comes
      // before a match of the language alone, in the user's order.
      {{loc("zh", "HK"), loc("zh", "TW")}, loc("zh", "TW")},
      {{Locale{"zh", "Hant", "HK"}, loc("en"), loc("zh", "TW")}, loc("zh", "TW")},
      {{loc("zh", "HK"), loc("zh", "SG")}, loc("zh")},
      {{loc("zh"), loc("zh", "TW")}, loc("zh")},
      {{loc("ja"), loc("zh", "HK"), loc("zh", "TW")}, loc("zh", "TW")},
      {{loc("en", "GB"), loc("zh", "TW")}, loc("en")},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(resolveAppLocale(cases[i].preferred), cases[i].expected) << "case " << i;
  }
}

TEST(ResolveAppLocale, TakesTheFirstRegionalOneWhenNoPlainLanguageIsSupported) {
  const std::vector<Locale> supported = {loc("de"), loc("pt", "PT"), loc("pt", "BR")};
  EXPECT_EQ(resolveAppLocale({loc("pt")}, supported), loc("pt", "PT"));
  EXPECT_EQ(resolveAppLocale({loc("pt", "BR")}, supported), loc("pt", "BR"));
  // English even when the list does not hold it: it always has a table.
  EXPECT_EQ(resolveAppLocale({loc("ja")}, supported), loc("en"));
}

TEST_F(LocaleNotifierTest, BuildsFromTheStoredLanguageOrTheSystem) {
  struct Case {
    std::optional<std::string> stored;
    std::vector<std::string> system;
    std::optional<Locale> user;
    Locale effective;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"zh-TW", {"de_DE"}, loc("zh", "TW"), loc("zh", "TW"), "zh-TW"},
      {"system", {"de_DE"}, std::nullopt, loc("de"), "system"},
      {std::nullopt, {"ja_JP", "de_DE"}, std::nullopt, loc("de"), "system"},
      {std::nullopt, {"ja_JP"}, std::nullopt, loc("en"), "system"},
      {std::nullopt, {}, std::nullopt, loc("en"), "system"},
      // Tags that are no locale are passed over.
      {std::nullopt, {"x", "1234", "zh_TW"}, std::nullopt, loc("zh", "TW"), "system"},
      // A stored language without a table stays the user locale and the one in effect.
      {"pt", {"de_DE"}, loc("pt"), loc("pt"), "pt"},
  };
  for (const auto& c : cases) {
    if (c.stored) {
      prefs->put(SettingsService::kLanguage, *c.stored);
    } else {
      prefs->erase(SettingsService::kLanguage);
    }
    const auto notifier = make(c.system);
    EXPECT_EQ(notifier->state().get(), c.user) << c.code;
    EXPECT_EQ(notifier->effective().get(), c.effective) << c.code;
    EXPECT_EQ(notifier->currentCode(), c.code);
  }
  // What a consumer that needs a table takes for the stored "pt".
  EXPECT_EQ(resolveAppLocale({loc("pt")}), loc("en"));
}

TEST_F(LocaleNotifierTest, ADamagedStoredValueFollowsTheSystem) {
  prefs->put(SettingsService::kLanguage, 42);
  const auto notifier = make({"fr_FR"});
  EXPECT_EQ(notifier->state().get(), std::nullopt);
  EXPECT_EQ(notifier->effective().get(), loc("fr"));
  EXPECT_EQ(notifier->currentCode(), "system");
  ASSERT_FALSE(console.empty());
  EXPECT_NE(console.front().find("TypeError"), std::string::npos) << console.front();
}

TEST_F(LocaleNotifierTest, SetLocaleStoresThenChangesTheLocaleInEffectOnlyWhenItDiffers) {
  const auto notifier = make({"de_DE.UTF-8"});
  std::vector<Locale> changes;
  auto watch = notifier->effective().listen([&](const Locale&, const Locale& next) { changes.push_back(next); });

  runTask(notifier->setLocale("zh-TW"));
  EXPECT_EQ(notifier->state().get(), loc("zh", "TW"));
  EXPECT_EQ(Preferences::openFile(tmp / "preferences.json")->getString(SettingsService::kLanguage), "zh-TW");
  runTask(notifier->setLocale("zh-TW"));
  // Choosing the language the system already gives: the user locale changes, the one in effect does not.
  runTask(notifier->setLocale("system"));
  runTask(notifier->setLocale("de"));
  EXPECT_EQ(notifier->state().get(), loc("de"));
  EXPECT_EQ(notifier->currentCode(), "de");

  EXPECT_EQ(changes, (std::vector<Locale>{loc("zh", "TW"), loc("de")}));
  // The system's list was read once, at construction.
  EXPECT_EQ(system->reads(), 1);
}

TEST_F(LocaleNotifierTest, AFailedStoreReachesTheCallerAndChangesNothing) {
  auto store = std::make_shared<testkit::FailingPreferences>();
  SettingsService failing{[store] { return store; }, protection, launch};
  runTask(failing.init());
  testkit::FixedSystemLocales fixed({"es_ES"});
  LocaleNotifier notifier(failing, fixed);
  int changes = 0;
  auto watch = notifier.effective().listen([&](const Locale&, const Locale&) { ++changes; });
  EXPECT_THROW(runTask(notifier.setLocale("ru")), Error);
  EXPECT_EQ(notifier.state().get(), std::nullopt);
  EXPECT_EQ(notifier.effective().get(), loc("es"));
  EXPECT_EQ(changes, 0);
}

}  // namespace locale_provider_test
