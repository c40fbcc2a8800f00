// The language page and the site filter: the rows and their mark, a choice
// that closes the page, the filter's save with its log line and its
// reconnect, and the about page's links.
#include <gtest/gtest.h>

#include "app/ui/settings/about_controller.h"
#include "app/ui/settings/language_controller.h"
#include "app/ui/settings/settings_controller.h"
#include "app/ui/settings/site_filter_controller.h"
#include "tests/ui/settings/settings_fixture.h"
#include "testing/settings_peers.h"

namespace talpex::settingstest {
namespace {

class SettingsPagesTest : public SettingsFixture {
 protected:
  // A test may have opened either page, both or none, hence the null checks. Both are detached
  // before the base takes down the parts they use.
  void TearDown() override {
    if (languages) languages->detach();
    if (filter) filter->detach();
    languages.reset();
    filter.reset();
    SettingsFixture::TearDown();
  }
  // Returns a list and not a single code, so that no mark and a double mark both show up in a
  // comparison. It reads the snapshot anew at each call.
  std::vector<std::string> markedRows() {
    std::vector<std::string> out;
    for (const auto& row : languages->snapshot().get().rows) {
      if (row.marked) out.push_back(row.code);
    }
    return out;
  }
  // Opens a new page under the id "7" and runs its save to the end. The pop that closes the page
  // must carry that same id.
  void saveFilter(const std::string& text) {
    filter = SiteFilterController::create(settingsParts(), "7");
    sf.run(SiteFilterControllerPeer::save(*filter, text));
  }

  std::shared_ptr<LanguageController> languages;
  std::shared_ptr<SiteFilterController> filter;
};

TEST_F(SettingsPagesTest, LanguageRowsTheirMarkAndAChoiceThatClosesThePage) {
  openQuietly();
  languages = LanguageController::create(settingsParts(), "4");
  // Used only up to the first choice; after that the rows are read through markedRows, which
  // fetches the current snapshot.
  const auto& rows = languages->snapshot().get().rows;
  std::vector<std::string> codes;
  for (const auto& row : rows) codes.push_back(row.code);
  EXPECT_EQ(codes, (std::vector<std::string>{"system", "zh", "zh-TW", "en", "th", "vi", "id", "fr", "de", "es", "ru"}));
  EXPECT_EQ(rows[0].label, UiText::of("languageSystem"));
  EXPECT_EQ(rows[4].label, UiText::verbatim("ภาษาไทย"));
  EXPECT_EQ(markedRows(), std::vector<std::string>{"system"});

  languages->choose("zh-TW");
  // Checked before settle: the page closes at the choice itself and doesn't wait for the language
  // to be stored.
  EXPECT_EQ(navigations, std::vector<Navigation>{popOf("4")});
  sf.settle();
  EXPECT_EQ(sf.settings().language(), "zh-TW");
  // The code is split into language and region, with the script in the middle left empty.
  EXPECT_EQ(sf.container().effectiveLocale().get(), (Locale{"zh", "", "TW"}));
  EXPECT_EQ(markedRows(), std::vector<std::string>{"zh-TW"});

  // "system" is stored as it stands.
  languages->choose("system");
  sf.settle();
  EXPECT_EQ(sf.settings().language(), "system");
  EXPECT_EQ(markedRows(), std::vector<std::string>{"system"});

  // A code the table lacks marks no row.
  sf.run(sf.settings().setLanguage("xx"));
  // The value was stored behind the open page's back, so a new page is made to read it.
  languages->detach();
  languages = LanguageController::create(settingsParts(), "5");
  EXPECT_TRUE(markedRows().empty());
}

TEST_F(SettingsPagesTest, AChoiceRerendersTheHubInTheNewLanguage) {
  signIn();
  // Set before the hub is created, since creating it loads the subscription. 536870912 bytes are
  // half of 1073741824, which gives the figure 0.5.
  subscription["usedTrafficBytes"] = "536870912";
  subscription["trafficLimitBytes"] = "1073741824";
  auto hub = SettingsController::create(settingsParts());
  ASSERT_TRUE(sf.waitUntil([&] { return hub->snapshot().get().card.figure == "0.5"; }));
  languages = LanguageController::create(settingsParts(), "2");
  languages->choose("ru");
  sf.settle();
  // Nobody calls the hub here: the choice made on the language page reaches it through the locale,
  // and the figure takes the Russian decimal comma.
  EXPECT_EQ(hub->snapshot().get().card.figure, "0,5");
  // The plural form of Russian for 30.
  const std::string footer = hub->snapshot().get().card.footer;
  // The escapes spell a no-break space and the word "дней"; an ordinary space after 30 would not
  // match.
  EXPECT_NE(footer.find("30\u00A0\u0434\u043D\u0435\u0439"), std::string::npos) << footer;
  // The hub is local to this test and unknown to TearDown, so it is detached here.
  hub->detach();
}

TEST_F(SettingsPagesTest, TheFilterIsStoredAsTypedAndItsEntriesLogged) {
  openQuietly();
  struct Case {
    std::string text;
    int entries;
  };
  // Blank lines and lines starting with # are stored but not counted: the first text has four
  // lines and 2 entries. In the third, a.com counts twice, and the trailing \r\n adds nothing,
  // which makes 3.
  const std::vector<Case> cases = {
      {"a.com\n\n#x\nb.com", 2},
      {"", 0},
      {"  a.com \r\nb.com\r\n# note\r\na.com\r\n", 3},
  };
  for (const auto& c : cases) {
    // The checks below compare whole lists, so the records of the round before must go first.
    logged.clear();
    navigations.clear();
    saveFilter(c.text);
    EXPECT_EQ(sf.settings().bypassDomains(), c.text);
    EXPECT_EQ(logged, std::vector<std::string>{"siteFilter: saved (" + std::to_string(c.entries) + " entries)"});
    EXPECT_EQ(navigations, std::vector<Navigation>{popOf("7")});
  }
  // The page opens with what was stored.
  filter = SiteFilterController::create(settingsParts(), "8");
  EXPECT_EQ(filter->snapshot().get().text, cases.back().text);
  // Disconnected: no frame reached the worker.
  sf.settle();
  EXPECT_EQ(starts(), 0);
  EXPECT_EQ(stops(), 0);
}

TEST_F(SettingsPagesTest, ASaveWhileConnectedReconnectsOnceWithTheNewList) {
  connectThroughHome();
  // An ASSERT that fails inside connectThroughHome leaves only that helper; this one stops the
  // test itself. It also sets the base for the count of 2 below.
  ASSERT_EQ(starts(), 1);
  saveFilter("bypass-one.test\nbypass-two.test");
  ASSERT_TRUE(sf.waitUntil([&] { return starts() == 2 && status() == VpnStatus::connected; }));
  sf.settle();
  EXPECT_EQ(starts(), 2);
  // Looks into the last start request as the worker received it, so a reconnect with the old list
  // would fail here.
  EXPECT_NE(lastStart().find("bypass-two.test"), std::string::npos);
}

TEST_F(SettingsPagesTest, TheAboutPagesLinks) {
  openQuietly();
  auto about = AboutController::create(settingsParts(), "1.4.2");
  EXPECT_EQ(about->snapshot().get().versionText, "V1.4.2");
  about->visitWebsite();
  about->termsOfService();
  about->privacyPolicy();
  sf.settle();
  EXPECT_EQ(native.urls.urls,
            (std::vector<std::string>{"https://site.test", "https://site.test/terms", "https://site.test/privacy"}));
  // These two are pages of the program, so they arrive as navigations and not as opened addresses.
  about->suggestionFeedback();
  about->softwareUpdate();
  EXPECT_EQ(navigations, (std::vector<Navigation>{pushOf("feedback"), pushOf("version")}));
  // After the page has gone nothing opens.
  about->detach();
  // The detached controller can still be called, but the count of opened addresses must stay at
  // three.
  about->visitWebsite();
  sf.settle();
  EXPECT_EQ(native.urls.urls.size(), 3u);
}

}  // namespace
}  // namespace talpex::settingstest
