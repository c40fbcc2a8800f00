// The settings screens' views from snapshots: the traffic card in each of
// its states (colours and the half-filled bar by pixel), the hub with its
// quit confirmation, the general settings, the language rows, the site
// filter and the about page, with a screenshot of each state in English and
// the longest languages.
#include <gtest/gtest.h>

#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <chrono>
#include <cmath>

#include "app/features/subscription/data/traffic_usage.h"
#include "app/l10n/app_language_choices.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/locale.h"
#include "app/ui/qt/about_model.h"
#include "app/ui/qt/general_settings_model.h"
#include "app/ui/qt/language_settings_model.h"
#include "app/ui/qt/settings_screen_model.h"
#include "app/ui/qt/site_filter_model.h"
#include "app/ui/qt/ui_context.h"
#include "app/ui/settings/general_settings_controller.h"
#include "testing/ui/screenshot_writer.h"
#include "testing/ui/ui_app.h"
#include "testing/ui/ui_scene.h"

namespace talpex::settings_view_test {

using namespace std::chrono_literals;
using testkit::UiApp;
using testkit::UiScene;
using testkit::screenshot_writer::Pictures;

// 2024-03-05T00:00:00Z.
const WallTime kNow{std::chrono::seconds(1709596800)};
// Usage and limits in this file are given in this unit, so 512 against 1024 is exactly half, which
// the bar's pixel checks rest on.
constexpr std::int64_t kMiB = TrafficUsage::bytesPerMb;

// An active subscription that the tests bend to their needs. A limit of 0 means unlimited to the
// card, and a strategy of "DAY" brings the reset time into play. The times hang on kNow, never on
// the machine's clock, so the texts stay the same from run to run.
Subscription subscriptionOf(std::int64_t usedMiB, std::int64_t limitMiB, const std::string& strategy = "MONTH") {
  Subscription s;
  s.status = "ACTIVE";
  s.expireAt = IsoDate{kNow + 30 * 24h, true};
  s.daysRemaining = 30;
  // The byte counts are text in the subscription, so a test can also put in something that is not
  // a count, as noFigures does.
  s.usedTrafficBytes = std::to_string(usedMiB * kMiB);
  s.trafficLimitBytes = std::to_string(limitMiB * kMiB);
  s.trafficLimitStrategy = strategy;
  // 25 h 5 min after kNow is 01:05 UTC on the next day, which the card shows as 08:05 in Bangkok
  // (UTC+7).
  s.trafficResetAt = IsoDate{kNow + 25h + 5min, true};
  s.package = SubscriptionPackage{"premium", false};
  s.deviceCount = 2;
  s.deviceLimit = 5;
  return s;
}

// The inputs the card is pictured with. They stand for a subscription, or the lack of one, and not
// for a kind of view: normal, warning and exhaustedDaily all give the usage view and differ in
// their figures.
enum class CardState { normal, warning, exhaustedDaily, unlimited, noFigures, expired, empty, loadFailed };

// Picks the figures so that the card lands in the wanted state: 900 of 1024 is about 88 % and
// gives the warning colour, 1100 of 1024 is over the limit and counts as used up, and a limit of 0
// is unlimited.
std::optional<Subscription> subscriptionFor(CardState state) {
  switch (state) {
    case CardState::normal: return subscriptionOf(512, 1024);
    case CardState::warning: return subscriptionOf(900, 1024);
    case CardState::exhaustedDaily: return subscriptionOf(1100, 1024, "DAY");
    case CardState::unlimited: return subscriptionOf(300, 0, "DAY");
    case CardState::noFigures: {
      auto s = subscriptionOf(1, 1);
      // A count that is not a whole number cannot be read, so the card has neither figure nor bar
      // although the subscription itself is active.
      s.usedTrafficBytes = "12.5";
      return s;
    }
    case CardState::expired: {
      auto s = subscriptionOf(1, 1);
      s.status = "EXPIRED";
      return s;
    }
    // Both mean that there is no subscription; hubFor tells them apart by the failed flag it hands
    // to the card. Without a default label a compiler that checks enum switches can point out a
    // new state left out here.
    case CardState::empty:
    case CardState::loadFailed: break;
  }
  return std::nullopt;
}

// Builds the snapshot through the real card function, so these tests cover the card's logic and
// its view together. The locale given here decides the words made on the engine side; texts that
// the view looks up itself follow apply(), so a test in another language sets both.
SettingsSnapshot hubFor(CardState state, const Locale& locale, bool quit = false) {
  const auto sub = subscriptionFor(state);
  SettingsSnapshot s;
  // The time and the zone are fixed, which keeps the reset text independent of the machine. The
  // pointer goes to the local sub, which lives until this function returns.
  s.card = traffic_card::build(sub ? &*sub : nullptr, state == CardState::loadFailed, locale, kNow, "Asia/Bangkok");
  s.quitConfirm = quit;
  return s;
}

class SettingsViewTest : public ::testing::Test {
 protected:
  // Runs after the test's body, also when an ASSERT has ended it early, so the scene may still be
  // null. The warnings are those of the scene loaded last, as load() replaces the one before.
  void TearDown() override {
    if (scene) {
      EXPECT_TRUE(scene->warnings().isEmpty()) << scene->warnings().join("\n").toStdString();
    }
    // The locale belongs to the one UiApp shared by the tests. Left in Russian or French, it would
    // carry over into the next test, which counts on English.
    apply("en");
  }
  static void apply(const std::string& tag) { UiApp::instance().context().applyLocale(locale::parse(tag)); }

  // Opens a screen in a fresh scene and returns the object in its root's "model" property. The
  // result is null if the property is missing or holds another type, hence the ASSERT_NE after
  // each call. Take the model anew after a load: the scene it came from has been replaced.
  template <typename Model>
  Model* load(const char* screen) {
    scene = std::make_unique<UiScene>();
    scene->load(QStringLiteral("import Talpex.Ui\n%1 {}\n").arg(QString::fromLatin1(screen)));
    return qobject_cast<Model*>(scene->root().property("model").value<QObject*>());
  }
  // Lets the event loop run for the given time, so that bindings and animations can finish, and
  // then grabs the picture. Call it after each show() and before at(): at() reads the stored
  // image, while rectOf() and textOf() read the live items.
  void settle(int ms = 300) {
    QTest::qWait(ms);
    image = scene->grab();
  }
  // Takes a point in scene coordinates, as rectOf() gives them, and rounds it to a pixel of the
  // last grab. This needs a grab with one pixel to each scene unit.
  QColor at(QPointF p) const { return image.pixelColor(p.toPoint()); }
  // Compares channel by channel, so that small differences in drawing do not matter. The colours
  // told apart here lie far beyond the tolerance: the green #10B981 and the track's #E2E8F0 differ
  // by 210 in red alone.
  static bool near(const QColor& a, const QColor& b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
  }
  // Maps the item's own box to scene coordinates, so that items with different parents can be
  // compared with each other and sampled with at().
  QRectF rectOf(const QString& name) const {
    const QQuickItem& item = scene->item(name);
    return item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
  }
  // An item without a text property gives an empty string here, not a failure.
  QString textOf(const char* name) const {
    return scene->item(QString::fromLatin1(name)).property("text").toString();
  }
  // The language goes along with the picture and is not applied here; the caller has already
  // switched the locale and shown the snapshot.
  void save(const std::string& state, const std::string& language = "en",
            const testkit::screenshot_writer::Shot& shot = {}) {
    testkit::screenshot_writer::save(*scene, language, state, shot);
  }
  // Every text item inside the screen card fits its own box (no clipped or
  // overflowing line), for the long languages.
  void expectTextsFit(const std::string& where) {
    std::vector<QQuickItem*> stack{&scene->root()};
    while (!stack.empty()) {
      QQuickItem* item = stack.back();
      stack.pop_back();
      // Children are pushed before the item itself is looked at, so the walk also goes down
      // through containers that are no texts. A stack in place of recursion keeps it in one loop.
      for (QQuickItem* child : item->childItems()) stack.push_back(child);
      // isVisible() takes the parents into account, so a text in a hidden part of the screen is
      // passed over too.
      if (!item->isVisible() || !item->inherits("QQuickText")) continue;
      if (item->property("elide").toInt() != 0 || item->property("wrapMode").toInt() != 0) continue;
      EXPECT_LE(item->property("contentWidth").toReal(), item->width() + 1)
          << where << ": " << item->property("text").toString().toStdString();
    }
  }

  // A main state: the English run checks and pictures it in every
  // language, the others check their own.
  static testkit::screenshot_writer::Shot first(const std::string& language) {
    const bool english = language == "en";
    return {.pictures = english ? Pictures::allLanguages : Pictures::own, .walk = english};
  }

  // Null until the first load(). A later load() builds the new scene before the old one is
  // destroyed.
  std::unique_ptr<UiScene> scene;
  // The picture of the last settle(); a show() after it does not change it.
  QImage image;
};

// Shows the states one after another in the same scene, so it also covers the change from a card
// with a bar to one without. The bar is checked by pixel, the texts and their places by the items'
// properties.
TEST_F(SettingsViewTest, CardStatesByPixel) {
  struct Case {
    const char* shot;
    CardState state;
    QColor bar;  // invalid: no bar
  };
  const std::vector<Case> cases = {
      {"card-normal", CardState::normal, QColor("#10B981")},
      {"card-warning", CardState::warning, QColor("#F59E0B")},
      {"card-exhausted-daily", CardState::exhaustedDaily, QColor("#EF4444")},
      {"card-unlimited", CardState::unlimited, QColor()},
      {"card-no-figures", CardState::noFigures, QColor()},
  };
  auto* model = load<SettingsScreenModel>("SettingsScreen");
  ASSERT_NE(model, nullptr);
  for (const auto& c : cases) {
    model->show(hubFor(c.state, Locale{"en", "", ""}));
    settle();
    // The card's words come from the engine side, in the language shown.
    save(c.shot, "en",
         {.relocalize = [&](const std::string& language) { model->show(hubFor(c.state, locale::parse(language))); }});
    // The rectangle is read live after save(), while at() below still reads the image that
    // settle() grabbed before it.
    const QRectF track = rectOf("cardBarTrack");
    EXPECT_EQ(scene->shows("cardBarTrack"), c.bar.isValid()) << c.shot;
    if (!c.bar.isValid()) continue;
    EXPECT_EQ(track.height(), 5) << c.shot;
    // Six units in from the left clears a rounded end, which is at most 2.5 wide on a bar 5 high,
    // and lies in the filled part in all three states with a bar.
    const QPointF start(track.left() + 6, track.center().y());
    EXPECT_TRUE(near(at(start), c.bar)) << c.shot << " " << at(start).name().toStdString();
    // The half-filled bar: the track's colour past the middle.
    const QPointF late(track.left() + track.width() * 0.75, track.center().y());
    // The two samples enclose the end of the fill: at one half, 45 % is still green and 75 % is
    // bare track. The warning bar at 88 % and the full one cover the 75 % point, so this holds for
    // the normal state alone.
    if (c.state == CardState::normal) {
      EXPECT_TRUE(near(at(late), QColor("#E2E8F0"))) << at(late).name().toStdString();
      EXPECT_TRUE(near(at(QPointF(track.left() + track.width() * 0.45, track.center().y())), c.bar));
    }
  }
  // The used-up daily quota: red title, its reset time at the value row's end.
  model->show(hubFor(CardState::exhaustedDaily, Locale{"en", "", ""}));
  settle();
  EXPECT_TRUE(scene->shows("valueResetText"));
  // The reset time has two possible places and moves to the value row once the quota is used up;
  // the title row must then be empty.
  EXPECT_FALSE(scene->shows("titleResetText"));
  EXPECT_EQ(textOf("valueResetText"), QStringLiteral("Resets 08:05"));
  EXPECT_EQ(scene->item(QStringLiteral("cardTitle")).property("color").value<QColor>(), QColor("#EF4444"));
  // The text ends 12 short of the card's right edge; one unit of slack allows for fractional
  // widths.
  EXPECT_NEAR(rectOf("valueResetText").right(), rectOf("trafficUsageCard").right() - 12, 1);
  // Unlimited: the note beside the title, the unit after the figure.
  model->show(hubFor(CardState::unlimited, Locale{"en", "", ""}));
  settle();
  EXPECT_EQ(textOf("titleResetText"), QStringLiteral("Unlimited"));
  EXPECT_EQ(textOf("cardFigure"), QStringLiteral("300"));
  // With no limit to set the figure against, the limit's place holds the bare unit instead of "/ 1
  // GB".
  EXPECT_EQ(textOf("cardLimit"), QStringLiteral("MB"));
}

TEST_F(SettingsViewTest, CardInOtherLanguages) {
  struct Case {
    const char* language;
    // The tag is what the locale parser reads, with a hyphen (zh-TW); the language beside it names
    // the pictures, with an underscore (zh_TW).
    const char* tag;
    CardState state;
    const char* shot;
  };
  const std::vector<Case> cases = {
      {"th", "th", CardState::normal, "card-normal"},
      {"th", "th", CardState::exhaustedDaily, "card-exhausted-daily"},
      {"zh_TW", "zh-TW", CardState::normal, "card-normal"},
      {"zh_TW", "zh-TW", CardState::exhaustedDaily, "card-exhausted-daily"},
      {"ru", "ru", CardState::normal, "card-normal"},
      {"de", "de", CardState::normal, "card-normal"},
      {"fr", "fr", CardState::normal, "card-normal"},
  };
  auto* model = load<SettingsScreenModel>("SettingsScreen");
  ASSERT_NE(model, nullptr);
  for (const auto& c : cases) {
    const Locale where = locale::parse(c.tag);
    // The view's own texts change with this call, the card's words with the snapshot after it.
    // Leaving out either would picture a screen in two languages.
    apply(c.tag);
    model->show(hubFor(c.state, where));
    settle();
    save(c.shot, c.language, {.walk = false});
    expectTextsFit(std::string(c.language) + " " + c.shot);
  }
  // Russian: the device glyph in the footer, and the whole label for readers.
  apply("ru");
  model->show(hubFor(CardState::normal, Locale{"ru", "", ""}));
  settle();
  // Plain texts in a row: the footer's words, then the glyph and the count
  // after them on their line, inside the card.
  EXPECT_EQ(scene->item(QStringLiteral("cardFooterText")).property("textFormat").toInt(), Qt::PlainText);
  // Asserted, not expected, since the rectangles below mean nothing for an item that is not shown.
  ASSERT_TRUE(scene->shows(QStringLiteral("cardDevices")));
  // The escape takes exactly four hex digits, so this reads as a no-break space followed by "2/5".
  EXPECT_EQ(textOf("cardDevicesText"), QStringLiteral("\u00A02/5"));
  const QRectF words = rectOf(QStringLiteral("cardFooterText"));
  const QRectF devices = rectOf(QStringLiteral("cardDevices"));
  EXPECT_GT(devices.left(), words.left());
  EXPECT_LE(devices.right(), rectOf(QStringLiteral("cardFooter")).right() + 0.5);
  // The glyph's box must lie within the height of the words, give or take one unit; a glyph pushed
  // onto a line of its own would fall out of it.
  EXPECT_GE(devices.top(), words.top() - 1);
  EXPECT_LE(devices.bottom(), words.bottom() + 1);
  // A screen reader gets nothing from a glyph, so the label has to carry the count as text.
  EXPECT_TRUE(model->card().value(QStringLiteral("accessibleLabel")).toString().endsWith(QStringLiteral("2/5")));
}

TEST_F(SettingsViewTest, HubStatesAndTheQuitConfirmation) {
  auto* model = load<SettingsScreenModel>("SettingsScreen");
  ASSERT_NE(model, nullptr);
  const Locale en{"en", "", ""};
  struct Case {
    const char* shot;
    CardState state;
    bool quit;
  };
  for (const Case& c : {Case{"settings-hub", CardState::normal, false},
                        Case{"settings-hub-expired", CardState::expired, false},
                        Case{"settings-hub-empty", CardState::empty, false},
                        Case{"settings-hub-load-failed", CardState::loadFailed, false},
                        Case{"settings-quit-confirm", CardState::normal, true}}) {
    model->show(hubFor(c.state, en, c.quit));
    settle();
    save(c.shot, "en",
         {.pictures = c.shot == std::string("settings-hub") ? Pictures::allLanguages : Pictures::own,
          .relocalize = [&](const std::string& language) {
            // Captures the case by reference, which holds because it is used within this save()
            // call.
            model->show(hubFor(c.state, locale::parse(language), c.quit));
          }});
  }
  // The quit entry's label and the exit button are red.
  model->show(hubFor(CardState::normal, en));
  settle();
  EXPECT_EQ(scene->item(QStringLiteral("exitEntryLabel")).property("color").value<QColor>(), QColor("#EF4444"));
  const QRectF hub = rectOf("settingsBody");
  EXPECT_EQ(hub.top(), 40 + 48);
  EXPECT_LE(rectOf("exitEntry").bottom(), 40 + 360);
  EXPECT_LT(rectOf("trafficUsageCard").bottom(), rectOf("generalEntry").top());
  model->show(hubFor(CardState::normal, en, true));
  settle();
  EXPECT_EQ(rectOf("quitConfirmCard").width(), 240);
  // Sampled near the corner, not in the middle, where the button's label could change the colour.
  EXPECT_TRUE(near(at(rectOf("exitButton").topLeft() + QPointF(12, 6)), QColor("#EF4444")));
  // Expired: the red prompt alone.
  model->show(hubFor(CardState::expired, en));
  settle();
  EXPECT_TRUE(scene->shows("expiredText"));
  // The expired view replaces the figures, although this subscription still carries readable ones.
  EXPECT_FALSE(scene->shows("cardFigure"));
  EXPECT_TRUE(near(at(rectOf("trafficUsageCard").topLeft() + QPointF(20, 6)), QColor("#FFF1F1")));
  // Nothing read after a failure.
  model->show(hubFor(CardState::loadFailed, en));
  settle();
  EXPECT_TRUE(scene->shows("cardFailed"));
  EXPECT_FALSE(scene->shows("cardFigure"));
  // The languages are switched in the same scene, without a new load. The last one stays applied,
  // and TearDown() brings English back.
  for (const char* language : {"de", "fr", "ru"}) {
    apply(language);
    model->show(hubFor(CardState::normal, locale::parse(language), false));
    settle();
    save("settings-hub", language, {.walk = false});
    expectTextsFit(std::string(language) + " hub");
    model->show(hubFor(CardState::normal, locale::parse(language), true));
    settle();
    save("settings-quit-confirm", language, {.walk = false});
  }
}

// Goes through both screens once for each language. English stands for the "system" choice, so
// that the row without a language of its own is covered as well; the other tags are chosen as
// themselves.
TEST_F(SettingsViewTest, GeneralAndLanguage) {
  struct Case {
    const char* language;
    const char* tag;
    // Whether the choice lies in the list's first view (the list then
    // opens at its top).
    bool inFirstView;
  };
  for (const Case& c : {Case{"en", "en", true}, Case{"th", "th", true}, Case{"zh_TW", "zh-TW", true},
                        Case{"de", "de", false}, Case{"fr", "fr", false}, Case{"ru", "ru", false}}) {
    apply(c.tag);
    auto* general = load<GeneralSettingsModel>("GeneralSettingsScreen");
    ASSERT_NE(general, nullptr);
    GeneralSettingsSnapshot g;
    g.launchOnStartup = false;
    g.autoConnect = true;
    g.smartRouting = true;
    g.languageSubtitle = general_settings::languageSubtitle(c.tag == std::string("en") ? "system" : c.tag);
    general->show(g);
    settle();
    save("general", c.language, first(c.language));
    expectTextsFit(std::string(c.language) + " general");
    if (std::string(c.language) == "en") {
      // The switch that is on is sampled near its left end and the one that is off near its right
      // end, the side that a knob leaves free in either position.
      EXPECT_TRUE(near(at(rectOf("autoConnectRowSwitch").topLeft() + QPointF(6, 10)), QColor("#10B981")));
      EXPECT_TRUE(near(at(rectOf("launchRowSwitch").topLeft() + QPointF(30, 10)), QColor("#CBD5E1")));
      EXPECT_EQ(textOf("languageRowSubtitle"), QStringLiteral("System Default"));
    }

    // Replaces the general screen's scene, so the model taken above is not used from here on.
    auto* languages = load<LanguageSettingsModel>("LanguageSettingsScreen");
    ASSERT_NE(languages, nullptr);
    LanguageSnapshot l;
    for (const auto& choice : app_language_choices::appLanguageChoices()) {
      // A row has its code, its label and whether it is chosen. The system row's label is
      // translated, while a language appears under its own name in whatever language the screen
      // is. The chosen row is found by comparing code and tag, so both must be spelled alike:
      // zh-TW, not zh_TW.
      l.rows.push_back({std::string(choice.code),
                        choice.code == "system" ? UiText::of("languageSystem")
                                                : UiText::verbatim(std::string(choice.nativeLabel)),
                        choice.code == (std::string(c.tag) == "en" ? std::string("system") : std::string(c.tag))});
    }
    languages->show(l);
    settle();
    save("language", c.language, first(c.language));
    expectTextsFit(std::string(c.language) + " language");
    const std::string marked = std::string(c.tag) == "en" ? "system" : c.tag;
    // Row items are named after the code, such as languageRow_de, with "Label" and "Marker" added
    // for their parts.
    const QString row = QStringLiteral("languageRow_") + QString::fromStdString(marked);
    EXPECT_EQ(scene->item(row + QStringLiteral("Label")).property("color").value<QColor>(), QColor("#10B981"));
    EXPECT_TRUE(scene->shows(row + QStringLiteral("Marker")));
    // The list opens at the choice (de and ru lie past the first rows): its
    // row whole in the list's view.
    const QRectF view = rectOf(QStringLiteral("languageList"));
    const QRectF chosen = rectOf(row);
    EXPECT_GE(chosen.top(), view.top()) << c.language;
    EXPECT_LE(chosen.bottom(), view.bottom()) << c.language;
    const QQuickItem& list = scene->item(QStringLiteral("languageList"));
    // A list view's origin need not be 0, as it can move while rows are laid out. The list is at
    // its top when contentY equals originY, so the two are compared with each other.
    EXPECT_EQ(list.property("contentY").toReal() == list.property("originY").toReal(), c.inFirstView) << c.language;
  }
}

TEST_F(SettingsViewTest, SiteFilterAndAbout) {
  for (const char* language : {"en", "de", "fr", "ru"}) {
    apply(language);
    auto* filter = load<SiteFilterModel>("SiteFilterScreen");
    ASSERT_NE(filter, nullptr);
    filter->show(SiteFilterSnapshot{});
    settle();
    save("site-filter-empty", language, first(language));
    // A host, a comment, a second host and a network. The editor must give back the text as it
    // was, comment line and line breaks included.
    filter->show(SiteFilterSnapshot{"example.com\n# office\nintranet.example.org\n203.0.113.0/24"});
    settle();
    save("site-filter-filled", language, {.walk = language == std::string("en")});
    EXPECT_EQ(scene->item(QStringLiteral("siteFilterEditor")).property("text").toString(),
              QStringLiteral("example.com\n# office\nintranet.example.org\n203.0.113.0/24"));
    EXPECT_LE(rectOf("saveButton").bottom(), 40 + 360 - 16);

    auto* about = load<AboutModel>("AboutScreen");
    ASSERT_NE(about, nullptr);
    settle();
    // Read before the first show(): until a snapshot brings the version, the row has the bare
    // letter. This also proves that the text checked further down comes from the snapshot.
    EXPECT_EQ(textOf("updateRowSubtitle"), QStringLiteral("V"));
    about->show(AboutSnapshot{"V1.0.0"});
    settle();
    save("about", language, first(language));
    expectTextsFit(std::string(language) + " about");
    EXPECT_EQ(textOf("updateRowSubtitle"), QStringLiteral("V1.0.0"));
  }
}

}  // namespace talpex::settings_view_test
