// The version screen, the update dialog over both hosts and the
// announcement dialogs from snapshots, for states the peers cannot hold
// still: their looks by pixel (the style accents, the 50 % dim, the
// error-colour badge), the places the layout gives them, and a screenshot
// of every state in English, with de, fr and ru (the longest texts) and th
// and zh_TW for the states that carry the most.
#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cmath>
#include <functional>

#include "app/l10n/app_localizations.h"
#include "app/l10n/locale.h"
#include "app/l10n/node_name_l10n.h"
#include "app/ui/qt/announcement_dialogs_model.h"
#include "app/ui/qt/home_screen_model.h"
#include "app/ui/qt/login_screen_model.h"
#include "app/ui/qt/ui_context.h"
#include "app/ui/qt/version_screen_model.h"
#include "testing/ui/screenshot_writer.h"
#include "testing/ui/ui_app.h"
#include "testing/ui/ui_scene.h"

namespace update_views_test {

using namespace talpex;
using testkit::UiApp;
using testkit::UiScene;
using update_view::CheckView;

const QRectF kCard(40, 40, 270, 360);
constexpr const char* kNotes = "- Faster connections on busy networks\n- A clearer node list\n- Fixes for the tray icon";
const char* const kLongLanguages[] = {"de", "fr", "ru"};

bool near(const QColor& a, const QColor& b, int tolerance = 12) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// One scene of a screen, its model found by type.
template <typename Model>
class ViewScene {
 public:
  explicit ViewScene(const QString& qml) {
    scene.load(QStringLiteral("import QtQuick\nimport Talpex.Ui\n") + qml);
    model = scene.root().findChild<Model*>();
    if (model == nullptr) throw std::runtime_error("no model in the scene");
  }
  void settle(int ms = 350) {
    QTest::qWait(ms);
    image = scene.grab();
  }
  QRectF rectOf(const char* name) const {
    const QQuickItem& item = scene.item(QString::fromLatin1(name));
    return item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
  }
  QColor at(QPointF p) const { return image.pixelColor(p.toPoint()); }
  QColor centreColour(const char* name) const { return at(rectOf(name).center()); }
  bool shows(const char* name) const { return scene.shows(QString::fromLatin1(name)); }
  QString textOf(const char* name) const { return scene.item(QString::fromLatin1(name)).property("text").toString(); }

  UiScene scene;
  Model* model = nullptr;
  QImage image;
};

class UpdateViewsTest : public ::testing::Test {
 protected:
  void TearDown() override { apply("en"); }
  static void apply(const std::string& tag) { UiApp::instance().context().applyLocale(locale::parse(tag)); }
  // The state checked in every language and written in English and in
  // each of `languages`.
  template <typename Scene>
  void write(Scene& view, const std::string& state, const std::function<void()>& show,
             std::vector<std::string> languages) {
    show();
    view.settle();
    testkit::screenshot_writer::save(view.scene, "en", state, {.also = std::move(languages)});
    EXPECT_TRUE(view.scene.warnings().isEmpty()) << view.scene.warnings().join("\n").toStdString();
  }
  // A screen's main state: written in all ten.
  static std::vector<std::string> everyLanguage() { return testkit::screenshot_writer::languages(); }
  static std::vector<std::string> longOnes(std::vector<std::string> more = {}) {
    std::vector<std::string> out(std::begin(kLongLanguages), std::end(kLongLanguages));
    out.insert(out.end(), more.begin(), more.end());
    return out;
  }
};

VersionSnapshot versionState(CheckView view) {
  VersionSnapshot s;
  s.currentVersion = "1.4.2";
  s.view = view;
  if (view == CheckView::available) {
    s.version = "1.5.0";
    s.updateLog = kNotes;
  }
  if (view == CheckView::failed) s.errorText = UiText::of("errorCheckFailed");
  return s;
}

TEST_F(UpdateViewsTest, TheVersionScreensStates) {
  ViewScene<VersionScreenModel> view(QStringLiteral("VersionScreen {}\n"));
  struct Case {
    const char* state;
    std::function<void(VersionSnapshot&)> arrange;
    const char* shown;
    std::vector<std::string> more;
  };
  const std::vector<Case> cases = {
      {"version-checking", [](VersionSnapshot&) {}, "versionChecking", {}},
      {"version-up-to-date", [](VersionSnapshot&) {}, "versionUpToDate", everyLanguage()},
      {"version-available", [](VersionSnapshot&) {}, "versionNotes", everyLanguage()},
      {"version-available-no-notes", [](VersionSnapshot& s) { s.updateLog.clear(); }, "versionUpdateButton", {}},
      {"version-downloading",
       [](VersionSnapshot& s) {
         s.downloading = true;
         s.progress = 0.999;
       },
       "versionProgressBar",
       {}},
      {"version-download-failed",
       [](VersionSnapshot& s) {
         s.errorText = UiText::of("errorDownloadFailed", {{"error", "Exception: SHA-256 mismatch"}});
       },
       "versionError", everyLanguage()},
      {"version-check-failed", [](VersionSnapshot&) {}, "retryButton", {}},
  };
  const std::map<std::string, CheckView> views = {{"version-checking", CheckView::checking},
                                                  {"version-up-to-date", CheckView::upToDate},
                                                  {"version-check-failed", CheckView::failed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    const auto found = views.find(c.state);
    VersionSnapshot s = versionState(found == views.end() ? CheckView::available : found->second);
    c.arrange(s);
    write(view, c.state, [&] { view.model->show(s); }, longOnes(c.more));
    EXPECT_TRUE(view.shows(c.shown));
  }
}

TEST_F(UpdateViewsTest, TheVersionScreensMeasuresAndTexts) {
  ViewScene<VersionScreenModel> view(QStringLiteral("VersionScreen {}\n"));
  VersionSnapshot s = versionState(CheckView::upToDate);
  view.model->show(s);
  view.settle();
  EXPECT_EQ(view.rectOf("versionHeader"), QRectF(kCard.left(), kCard.top(), kCard.width(), 48));
  EXPECT_EQ(view.textOf("headerTitle"), QStringLiteral("Software Update"));
  EXPECT_EQ(view.textOf("currentVersionText"), QStringLiteral("V1.4.2"));
  EXPECT_FALSE(view.shows("newVersionText"));

  s = versionState(CheckView::available);
  view.model->show(s);
  view.settle();
  EXPECT_EQ(view.textOf("newVersionText"), QStringLiteral("V1.5.0"));
  EXPECT_EQ(view.rectOf("versionUpdateButton").size(), QSizeF(140, 44));
  // The notes take the free height between the version and the button.
  const QRectF notes = view.rectOf("versionNotes");
  EXPECT_EQ(notes.width(), kCard.width() - 40);
  EXPECT_GT(notes.height(), 60);
  EXPECT_LE(notes.bottom(), view.rectOf("versionUpdateButton").top());
  // The cut percentage and the 200 x 6 bar.
  s.downloading = true;
  s.progress = 0.999;
  view.model->show(s);
  view.settle();
  EXPECT_EQ(view.rectOf("versionProgressBar").size(), QSizeF(200, 6));
  EXPECT_EQ(view.textOf("versionPercent"), QStringLiteral("Downloading 99%"));
  EXPECT_FALSE(view.shows("versionUpdateButton"));
  // A failed download: its line in the error colour, updateNow back; the
  // notes give way (to one line), so that the badge still heads the view and
  // the line, in every language, stays in the card.
  s.downloading = false;
  s.errorText = UiText::of("errorDownloadFailed", {{"error", "Exception: SHA-256 mismatch"}});
  for (const std::string& language : testkit::screenshot_writer::languages()) {
    apply(language);
    view.model->show(s);
    view.settle();
    const QFont notesFont = view.scene.item(QStringLiteral("versionNotesText")).property("font").value<QFont>();
    EXPECT_GE(view.rectOf("versionNotesScroll").height(), QFontMetricsF(notesFont).lineSpacing() - 0.5) << language;
    EXPECT_LE(view.rectOf("versionError").bottom(), kCard.bottom() - 20) << language;
    EXPECT_TRUE(view.shows("versionAvailableBadge")) << language;
    EXPECT_GE(view.rectOf("versionAvailableBadge").top(), view.rectOf("versionHeader").bottom()) << language;
  }
  apply("en");
  view.model->show(s);
  view.settle();
  EXPECT_TRUE(view.shows("versionUpdateButton"));
  EXPECT_EQ(view.scene.item(QStringLiteral("versionError")).property("color").value<QColor>(), QColor("#FF7675"));
  // While the installer step runs the button is off.
  s.errorText.reset();
  s.installing = true;
  view.model->show(s);
  view.settle();
  EXPECT_FALSE(view.scene.item(QStringLiteral("versionUpdateButton")).isEnabled());
}

HomeSnapshot homeWith(HomeSnapshot::UpdateOffer offer) {
  HomeSnapshot s;
  s.selector = home_view::SelectorState::node;
  s.nodeName = "Frankfurt 1";
  s.nodeFlag = "DE";
  s.remaining = UiText::of("daysCount", {{"count", 30}});
  s.chipText = UiText::of("protocolAuto");
  s.update = std::move(offer);
  return s;
}

HomeSnapshot::UpdateOffer offer(bool forced = false, std::string notes = kNotes) {
  return HomeSnapshot::UpdateOffer{"1.5.0", forced, std::move(notes), "2026-12-01", {}};
}

TEST_F(UpdateViewsTest, TheUpdateDialogsStatesOverTheHomeScreen) {
  ViewScene<HomeScreenModel> view(QStringLiteral("HomeScreen {}\n"));
  struct Case {
    const char* state;
    HomeSnapshot::UpdateOffer offer;
    std::vector<const char*> shown;
    std::vector<const char*> hidden;
    std::vector<std::string> more;
  };
  auto downloading = offer();
  downloading.dialog = {true, 0.42, UiText::of("downloadingWithPercent", {{"percent", "42"}})};
  auto preparing = offer();
  preparing.dialog = {true, 0.99, UiText::of("preparingInstall")};
  auto failed = offer();
  failed.dialog = {false, 0, UiText::of("errorDownloadRetry")};
  auto noNotes = offer(false, "");
  noNotes.releaseDate.clear();
  const std::vector<Case> cases = {
      {"update-dialog-offered",
       offer(),
       {"notNowButton", "updateNowButton", "updateNotes"},
       {"requiredBadge"},
       everyLanguage()},
      {"update-dialog-forced", offer(true), {"requiredBadge", "updateNowButton"}, {"notNowButton"}, everyLanguage()},
      {"update-dialog-no-notes", noNotes, {"updateReleaseDate"}, {"updateNotes"}, {}},
      {"update-dialog-downloading", downloading, {"updateProgressBar", "updateStatus"}, {"updateButtons"}, {}},
      {"update-dialog-preparing", preparing, {"updateStatus"}, {"updateButtons"}, {}},
      {"update-dialog-failed", failed, {"updateFailure", "updateNowButton"}, {"updateProgress"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    const HomeSnapshot s = homeWith(c.offer);
    write(view, c.state, [&] { view.model->show(s); }, longOnes(c.more));
    for (const char* name : c.shown) EXPECT_TRUE(view.shows(name)) << name;
    for (const char* name : c.hidden) EXPECT_FALSE(view.shows(name)) << name;
    // Over the whole card at 50 % black: the white ground beside the dialog at about half.
    EXPECT_NEAR(view.at({kCard.left() + 6, kCard.top() + 180}).red(), 128, 8);
    EXPECT_LE(view.rectOf("updateCard").width(), 240);
  }
}

TEST_F(UpdateViewsTest, TheUpdateDialogsLayout) {
  ViewScene<HomeScreenModel> view(QStringLiteral("HomeScreen {}\n"));
  view.model->show(homeWith(offer(true)));
  view.settle();
  const QRectF card = view.rectOf("updateCard");
  EXPECT_EQ(card.width(), 240);
  EXPECT_NEAR(card.center().x(), kCard.center().x(), 1);
  EXPECT_NEAR(card.center().y(), kCard.center().y(), 1);
  EXPECT_EQ(view.rectOf("updateBand").height(), 70);
  // The forced release's button fills the row; the badge in the error colour.
  EXPECT_EQ(view.rectOf("updateNowButton").width(), view.rectOf("updateButtons").width());
  const QRectF badge = view.rectOf("requiredBadge");
  EXPECT_TRUE(near(view.at({badge.left() + 4, badge.center().y()}), QColor("#FF7675"), 12));
  // Offered: the two buttons share the row equally.
  view.model->show(homeWith(offer(false)));
  view.settle();
  EXPECT_NEAR(view.rectOf("updateNowButton").width(), view.rectOf("notNowButton").width(), 1);
  // The notes scroll inside 80 px at most.
  auto longNotes = offer(false, std::string(40, 'x') + "\n" + std::string(kNotes) + "\n" + kNotes + "\n" + kNotes);
  view.model->show(homeWith(longNotes));
  view.settle();
  EXPECT_LE(view.rectOf("updateNotesScroll").height(), 80 - 16);
  // An empty date keeps the label.
  auto noDate = offer();
  noDate.releaseDate.clear();
  view.model->show(homeWith(noDate));
  view.settle();
  EXPECT_EQ(view.textOf("updateReleaseDate").trimmed(), QStringLiteral("Release date:"));
  // A version too long for a line stands alone, the words around it gone,
  // cut at the end of its second line.
  auto longVersion = offer(true);
  longVersion.version = "1.5.0-beta.20261201.build.4242.extra";
  view.model->show(homeWith(longVersion));
  view.settle();
  EXPECT_TRUE(view.textOf("updateTitle").startsWith(QStringLiteral("v1.5.0-beta")))
      << view.textOf("updateTitle").toStdString();
  EXPECT_LE(view.rectOf("updateTitle").height(), 44);
  EXPECT_TRUE(view.shows("requiredBadge"));
  EXPECT_LE(view.rectOf("requiredBadge").right(), card.right());
  // In every language the forced title keeps all its words beside the badge,
  // and every part stays inside the card, also for a forced release whose
  // download failed (the tallest card: the badge, the notes' two lines and
  // the failure line), which takes the room from its gaps.
  auto forcedFailed = offer(true);
  forcedFailed.dialog = {false, 0, UiText::of("errorDownloadRetry")};
  for (const auto& shown : {offer(true), forcedFailed}) {
    view.model->show(homeWith(shown));
    for (const std::string& language : testkit::screenshot_writer::languages()) {
      apply(language);
      view.settle(0);
      const QString whole =
          QString::fromStdString(app_localizations::lookupAppLocalizations(locale::parse(language))
                                     ->formatNamed("newVersionTitle", {{"version", std::string("1.5.0")}}));
      EXPECT_EQ(view.textOf("updateTitle"), whole) << language;
      EXPECT_FALSE(view.scene.item(QStringLiteral("updateTitle")).property("truncated").toBool()) << language;
      const QRectF face = view.rectOf("updateCard");
      for (const char* part : {"updateTitleRow", "requiredBadge", "updateDivider", "updateButtons"}) {
        EXPECT_TRUE(face.contains(view.rectOf(part))) << language << " " << part;
      }
      if (view.shows("updateFailure")) {
        EXPECT_LE(view.rectOf("updateFailure").bottom(), face.bottom() - 4) << language;
      }
    }
  }
  apply("en");
  write(view, "update-dialog-forced-failed", [&] { view.model->show(homeWith(forcedFailed)); }, longOnes());
}

TEST_F(UpdateViewsTest, TheUpdateDialogOverTheSignInScreen) {
  ViewScene<LoginScreenModel> view(QStringLiteral("LoginScreen {}\n"));
  LoginSnapshot s;
  AppVersion release;
  release.version = "1.5.0";
  release.updateLog = kNotes;
  release.releaseDate = "2026-12-01";
  s.pendingUpdate = release;
  write(view, "update-dialog-offered-login", [&] { view.model->show(s); }, longOnes());
  EXPECT_TRUE(view.shows("updateCard"));
  EXPECT_TRUE(view.shows("notNowButton"));
  EXPECT_NEAR(view.at({kCard.left() + 6, kCard.top() + 180}).red(), 128, 8);
}

Announcement announcement(std::int64_t id, std::string type, std::string title, bool action = true) {
  Announcement a;
  a.id = id;
  a.type = std::move(type);
  a.title = std::move(title);
  a.content =
      "Our servers in Frankfurt get new hardware on Sunday night. Connections may drop for a few minutes; "
      "the app reconnects by itself.";
  if (action) {
    a.actionType = "url";
    a.actionUrl = "/news/1";
  }
  return a;
}

TEST_F(UpdateViewsTest, TheAnnouncementDialogs) {
  ViewScene<AnnouncementDialogsModel> view(
      QStringLiteral("Item { width: 350; height: 440\n HomeScreen { id: home; objectName: \"home\" }\n"
                     " AnnouncementDialog { objectName: \"dialogs\" }\n"
                     " property alias homeModel: home.model }\n"));
  auto* home = qobject_cast<HomeScreenModel*>(view.scene.root().property("homeModel").value<QObject*>());
  ASSERT_NE(home, nullptr);
  HomeSnapshot withDot = homeWith({});
  withDot.update.reset();
  withDot.announcementHeader = {true, true, {1, 2}};
  // The node's name as the engine words it in each language of the walk.
  const auto dotIn = [&](const std::string& language) {
    HomeSnapshot s = withDot;
    s.nodeName = node_name_l10n::localizeNodeName(withDot.nodeName, withDot.nodeFlag, locale::parse(language));
    return s;
  };
  home->show(withDot);
  view.settle();
  testkit::screenshot_writer::save(view.scene, "en", "announcements-dot",
                                   {.also = longOnes(), .relocalize = [&](const std::string& language) {
                                      home->show(dotIn(language));
                                    }});
  // The dot by pixel: red #EF4444 at the bell's upper right.
  EXPECT_TRUE(near(view.centreColour("announcement-unread-dot"), QColor("#EF4444"), 30));
  EXPECT_EQ(view.rectOf("announcement-unread-dot").size(), QSizeF(7, 7));
  EXPECT_LT(view.rectOf("announcementButton").right(), view.rectOf("settingsButton").left() + 1);

  AnnouncementDialogSnapshot list;
  list.kind = AnnouncementDialogSnapshot::Kind::list;
  list.rows = {announcement(1, "info", "New nodes in Japan and Singapore"),
               announcement(2, "warning", "Planned maintenance on Sunday night for the Frankfurt servers"),
               announcement(3, "promotion", "Spring offer: three months for the price of two"),
               announcement(4, "maintenance", "Degraded service in New York")};
  write(view, "announcements-list", [&] { view.model->show(list); }, everyLanguage());
  // The dim layer covers the card area at 50 %, the window's margin untouched.
  EXPECT_NEAR(view.at({kCard.left() + 4, kCard.top() + 180}).red(), 128, 8);
  EXPECT_EQ(view.at({10, 10}).alpha(), 0);
  const QRectF card = view.rectOf("announcementCard");
  EXPECT_EQ(card.width(), kCard.width() - 32);
  EXPECT_GE(card.top(), kCard.top() + 16);
  EXPECT_LE(card.bottom(), kCard.bottom() - 16);
  // Each row in view on its style's background (the fourth is scrolled to).
  const char* backgrounds[] = {"#EFF6FF", "#FFF7ED", "#F0FDF4"};
  for (int i = 0; i < 3; ++i) {
    const QRectF row = view.rectOf(("announcementRow" + std::to_string(i)).c_str());
    EXPECT_TRUE(near(view.at({row.right() - 4, row.center().y()}), QColor(backgrounds[i]), 6)) << i;
  }
  // More rows than the card holds: the list's scroll bar in sight, beside
  // the rows rather than over them.
  ASSERT_TRUE(view.shows("announcementRowsScrollBar"));
  EXPECT_GE(view.rectOf("announcementRowsScrollBar").left(), view.rectOf("announcementRow0").right());

  struct Case {
    const char* state;
    Announcement shown;
    const char* accent;
    std::vector<std::string> more;
  };
  const std::vector<Case> details = {
      {"announcements-detail-info", announcement(1, "info", "New nodes in Japan"), "#3B82F6", everyLanguage()},
      {"announcements-detail-warning", announcement(2, "warning", "Planned maintenance"), "#F97316", {"th", "zh_TW"}},
      {"announcements-detail-promotion", announcement(3, "promotion", "Spring offer"), "#22C55E", {}},
      {"announcements-detail-maintenance", announcement(4, "maintenance", "Degraded service"), "#EF4444", {}},
      {"announcements-detail-no-action", announcement(5, "info", "Thank you for using Talpex", false), "#3B82F6", {}},
  };
  int overflowed = 0;
  for (const auto& c : details) {
    SCOPED_TRACE(c.state);
    AnnouncementDialogSnapshot detail;
    detail.kind = AnnouncementDialogSnapshot::Kind::detail;
    detail.detail = c.shown;
    detail.actionAllowed = c.shown.hasAction();
    write(view, c.state, [&] { view.model->show(detail); }, longOnes(c.more));
    // The primary button in the style's accent, the icon's ring at 10 % of it.
    const QRectF primary = view.rectOf("announcementPrimary");
    EXPECT_TRUE(near(view.at({primary.left() + 6, primary.center().y()}), QColor(c.accent), 6));
    EXPECT_EQ(primary.height(), 44);
    EXPECT_EQ(view.rectOf("announcementTypeIcon").size(), QSizeF(48, 48));
    EXPECT_EQ(view.shows("announcementUnderstoodText"), c.shown.hasAction());
    EXPECT_EQ(view.textOf("announcementTitle"), QString::fromStdString(c.shown.title));
    // A content longer than its room scrolls, its scroll bar in sight beside
    // the text (not over it) from the first frame; one that fits has none.
    const QQuickItem& content = view.scene.item(QStringLiteral("announcementContent"));
    const bool overflowing = content.property("contentHeight").toReal() > content.height();
    EXPECT_EQ(view.shows("announcementScrollBar"), overflowing);
    if (overflowing) {
      EXPECT_EQ(view.scene.item(QStringLiteral("announcementScrollBar")).opacity(), 1);
      EXPECT_GE(view.rectOf("announcementScrollBar").left(), view.rectOf("announcementBody").right());
    }
    overflowed += overflowing ? 1 : 0;
  }
  EXPECT_GT(overflowed, 0);
}

}  // namespace update_views_test
