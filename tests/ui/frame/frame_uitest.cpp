// The screen frame, the header, the notice cards and the theme's fonts, on
// the real QML module, rendered in software; screenshots of every state.
#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <memory>
#include <string>
#include <vector>

#include "app/l10n/app_localizations.h"
#include "app/l10n/locale.h"
#include "app/ui/qt/site_pages_adapter.h"
#include "app/ui/qt/text_source.h"
#include "app/ui/qt/tray_availability.h"
#include "app/ui/qt/ui_context.h"
#include "testing/ui/screenshot_writer.h"
#include "testing/ui/ui_app.h"
#include "testing/ui/ui_scene.h"

using namespace talpex;
using testkit::UiApp;
using testkit::UiScene;

namespace {

const QRect kCard(40, 40, 270, 360);

// A screen in the frame: a header over white content, and the overlay when
// one is given. The shell counts what the cards' actions did.
QString shellScene(const QString& overlay = {}) {
  QString qml = QStringLiteral(R"(
import QtQuick
import Talpex.Ui
ScreenShell {
    id: shell
    property int dismissed: 0
    property int renewed: 0
    PlatformHeader { objectName: "header"; title: Texts.text("settings") }
    Text {
        objectName: "content"
        y: 72; x: 24; width: 222
        wrapMode: Text.Wrap
        text: Texts.text("siteFilterDesc")
        font: Theme.bodyMedium.font
        color: "#222222"
    }
)");
  if (!overlay.isEmpty())
    qml += QStringLiteral("    overlays: [ NoticeOverlay { objectName: \"overlay\"; %1 } ]\n").arg(overlay);
  return qml + QStringLiteral("}\n");
}

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override { apply("en"); }
  void TearDown() override {
    apply("en");
    context().tray().setAvailable(true);
  }

  static UiContext& context() { return UiApp::instance().context(); }
  static void apply(const std::string& tag) { context().applyLocale(locale::parse(tag)); }
};

struct CardRow {
  std::string state;
  QString qml;
  QString title;  // expected, from the engine's table
  QString message;
  std::vector<QString> shown;
  std::vector<QString> hidden;
  QString press;  // the button pressed after the checks
  int dismissed;
  int renewed;
  QString opened;  // the site page asked for, if any
};

QString q(const std::string& s) { return QString::fromStdString(s); }

std::vector<CardRow> cardRows(const AppLocalizations& t) {
  return {
      {"device_limit",
       R"(DeviceLimitDialog { message: Texts.formatNamed("deviceLimitExceededN", { limit: 3 }); onDismiss: shell.dismissed++ })",
       q(t.deviceLimitExceeded()),
       q(t.deviceLimitExceededN(3)),
       {"understoodButton"},
       {},
       "understoodButton",
       1,
       0,
       ""},
      {"subscription_expired",
       R"(SubscriptionExpiredDialog { onDismiss: shell.dismissed++ })",
       q(t.subscriptionExpired()),
       q(t.subscriptionExpiredMessage()),
       {"okButton"},
       {"renewButton", "laterButton"},
       "okButton",
       1,
       0,
       ""},
      {"subscription_expired_texts",
       R"(SubscriptionExpiredDialog { title: Texts.text("trialEndedTitle"); message: Texts.text("trialEndedMessage"); onDismiss: shell.dismissed++ })",
       q(t.trialEndedTitle()),
       q(t.trialEndedMessage()),
       {"okButton"},
       {"renewButton", "laterButton"},
       "okButton",
       1,
       0,
       ""},
      {"subscription_expired_renew",
       R"(SubscriptionExpiredDialog { showRenewButton: true; renewAction: () => shell.renewed++; onDismiss: shell.dismissed++ })",
       q(t.subscriptionExpired()),
       q(t.subscriptionExpiredMessage()),
       {"renewButton", "laterButton"},
       {"okButton"},
       "renewButton",
       0,
       1,
       ""},
      {"subscription_expired_later",
       R"(SubscriptionExpiredDialog { showRenewButton: true; renewAction: () => shell.renewed++; onDismiss: shell.dismissed++ })",
       q(t.subscriptionExpired()),
       q(t.subscriptionExpiredMessage()),
       {"renewButton", "laterButton"},
       {"okButton"},
       "laterButton",
       1,
       0,
       ""},
      // No renewal action: the pricing page opens directly.
      {"subscription_expired_renew_site",
       R"(SubscriptionExpiredDialog { showRenewButton: true; onDismiss: shell.dismissed++ })",
       q(t.subscriptionExpired()),
       q(t.subscriptionExpiredMessage()),
       {"renewButton", "laterButton"},
       {"okButton"},
       "renewButton",
       0,
       0,
       "/pricing"},
      {"traffic_quota",
       R"(TrafficQuotaDialog { resetTimeText: "08:00"; onDismiss: shell.dismissed++ })",
       q(t.dailyQuotaTitle()),
       q(t.dailyQuotaMessage("08:00")),
       {"okButton"},
       {},
       "okButton",
       1,
       0,
       ""},
      {"traffic_quota_no_reset",
       R"(TrafficQuotaDialog { onDismiss: shell.dismissed++ })",
       q(t.dailyQuotaTitle()),
       q(t.dailyQuotaResetUnknownMessage()),
       {"okButton"},
       {},
       "okButton",
       1,
       0,
       ""},
  };
}

class CardsTest : public FrameTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(CardsTest, EachCardShowsItsTextsAndButtonsAndRunsItsActions) {
  const std::string language = GetParam();
  apply(language);
  const auto table = app_localizations::lookupAppLocalizations(locale::parse(language));
  const QString ok = context().texts().okLabel();
  QSignalSpy opened(&context().sitePages(), &SitePagesAdapter::openDirectRequested);

  {
    UiScene frame;
    frame.load(shellScene());
    testkit::screenshot_writer::save(frame.grab(), language, "frame", kCard);
  }

  for (const CardRow& row : cardRows(*table)) {
    SCOPED_TRACE(language + "/" + row.state);
    UiScene scene;
    scene.load(shellScene(row.qml));
    EXPECT_EQ(scene.item("noticeTitle").property("text").toString(), row.title);
    EXPECT_EQ(scene.item("noticeMessage").property("text").toString(), row.message);
    for (const QString& name : row.shown) EXPECT_TRUE(scene.shows(name)) << name.toStdString();
    for (const QString& name : row.hidden) EXPECT_FALSE(scene.shows(name)) << name.toStdString();
    if (scene.shows("okButton")) {
      EXPECT_EQ(scene.item("okButton").property("text").toString(), ok);
    }
    testkit::screenshot_writer::save(scene.grab(), language, row.state, kCard);

    opened.clear();
    scene.click(row.press);
    EXPECT_EQ(scene.root().property("dismissed").toInt(), row.dismissed);
    EXPECT_EQ(scene.root().property("renewed").toInt(), row.renewed);
    if (row.opened.isEmpty()) {
      EXPECT_EQ(opened.count(), 0);
    } else {
      ASSERT_EQ(opened.count(), 1);
      EXPECT_EQ(opened.front().front().toString(), row.opened);
    }
    // The card does not close itself: the screen's action decides.
    EXPECT_TRUE(scene.shows("overlay"));
    EXPECT_EQ(scene.warnings(), QStringList());
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, CardsTest, ::testing::Values("en", "th", "zh_TW"),
                         [](const auto& info) { return info.param; });

TEST_F(FrameTest, OkLabelIsThePlatformsOwnForTheLanguage) {
  struct Row {
    std::string tag;
    QString ok;
  };
  // Qt ships no catalogue for th, id and vi: they read "OK".
  const std::vector<Row> rows = {
      {"en", "OK"}, {"de", "OK"}, {"zh", QString::fromUtf8("确定")}, {"zh-TW", QString::fromUtf8("確定")}, {"th", "OK"},
      {"vi", "OK"}, {"ru", "OK"},
  };
  for (const Row& r : rows) {
    apply(r.tag);
    EXPECT_EQ(context().texts().okLabel(), r.ok) << r.tag;
  }
}

TEST_F(FrameTest, OverlayCoversTheCardExactlyAndLeavesTheMarginClear) {
  UiScene plain;
  plain.load(shellScene());
  const QImage bare = plain.grab();
  UiScene covered;
  covered.load(shellScene(R"(DeviceLimitDialog { message: "" })"));
  const QImage image = covered.grab();
  ASSERT_EQ(image.size(), QSize(350, 440));

  const QQuickItem& overlay = covered.item("overlay");
  EXPECT_EQ(overlay.mapRectToScene(QRectF(0, 0, overlay.width(), overlay.height())).toRect(), kCard);

  // The window's margin is fully transparent, beyond the shadow's reach.
  for (const QPoint p : {QPoint(0, 0), QPoint(349, 0), QPoint(0, 439), QPoint(349, 439), QPoint(175, 2), QPoint(2, 220),
                         QPoint(347, 220), QPoint(175, 437)}) {
    EXPECT_EQ(image.pixelColor(p).alpha(), 0) << p.x() << "," << p.y();
  }
  // Outside the card's rounded corner the overlay draws nothing: only the
  // faint shadow that is there without it.
  for (const QPoint p : {QPoint(41, 41), QPoint(308, 41), QPoint(41, 398), QPoint(308, 398)}) {
    EXPECT_LT(image.pixelColor(p).alpha(), 40) << p.x() << "," << p.y();
    EXPECT_EQ(image.pixel(p), bare.pixel(p)) << p.x() << "," << p.y();
  }
  // Over the white card, below the notice card and its shadow: about 50 % black.
  const QColor dimmed = image.pixelColor(175, 388);
  EXPECT_EQ(dimmed.alpha(), 255);
  for (const int channel : {dimmed.red(), dimmed.green(), dimmed.blue()}) EXPECT_NEAR(channel, 128, 4);
  EXPECT_EQ(bare.pixelColor(175, 388), QColor(Qt::white));
  // The card's shadow falls downwards: there is shade just below the card, none just above it.
  EXPECT_GT(bare.pixelColor(175, 404).alpha(), bare.pixelColor(175, 36).alpha());
  EXPECT_GT(bare.pixelColor(175, 404).alpha(), 10);
}

TEST_F(FrameTest, HeaderDoubleClickNeverMaximisesAndRestoresAMaximisedWindow) {
  UiScene scene;
  scene.load(shellScene());
  QQuickWindow& window = scene.window();
  const QSize normal = window.size();

  scene.doubleClick("headerTitle");
  QTest::qWait(50);
  EXPECT_EQ(window.size(), normal);
  EXPECT_NE(window.visibility(), QWindow::Maximized);

  window.showMaximized();
  ASSERT_TRUE(UiApp::waitUntil([&] { return window.visibility() == QWindow::Maximized; }));
  scene.doubleClick("headerTitle");
  EXPECT_TRUE(UiApp::waitUntil([&] { return window.visibility() == QWindow::Windowed; }));
  EXPECT_TRUE(UiApp::waitUntil([&] { return window.size() == normal; }));
}

TEST_F(FrameTest, DraggingTheHeaderMovesTheWindow) {
  UiScene scene;
  scene.load(shellScene());
  const QPoint before = scene.window().position();
  scene.drag("headerTitle", QPoint(30, 20));
  EXPECT_EQ(scene.window().position(), before + QPoint(30, 20));
}

TEST_F(FrameTest, HeaderIsTheBarOfThePartAndBackReturnsToThePageBeneath) {
  UiScene scene;
  scene.load(QStringLiteral(R"(
import QtQuick
import QtQuick.Controls.Basic
import Talpex.Ui
StackView {
    width: 350; height: 440
    Component.onCompleted: {
        push(first, {}, StackView.Immediate)
        push(second, {}, StackView.Immediate)
    }
    Component { id: first; ScreenShell { objectName: "firstPage" } }
    Component {
        id: second
        ScreenShell { objectName: "secondPage"; PlatformHeader { objectName: "header"; title: "T" } }
    }
}
)"));
  ASSERT_TRUE(UiApp::waitUntil([&] { return scene.shows("secondPage"); }));
  const QQuickItem& header = scene.item("header");
  EXPECT_EQ(header.mapRectToScene(QRectF(0, 0, header.width(), header.height())).toRect(), QRect(40, 40, 270, 48));
  const QFont title = scene.item("headerTitle").property("font").value<QFont>();
  EXPECT_EQ(title.pixelSize(), 15);
  EXPECT_EQ(title.weight(), QFont::DemiBold);
  EXPECT_EQ(scene.item("backButton").width(), 40);

  const QImage image = scene.grab();
  EXPECT_EQ(image.pixelColor(110, 60), QColor("#E8F0FE"));
  EXPECT_EQ(image.pixelColor(110, 87), QColor("#CBD5E1"));
  // Its top corners follow the card's: the corner pixel stays clear.
  EXPECT_LT(image.pixelColor(41, 41).alpha(), 40);

  scene.click("backButton");
  EXPECT_TRUE(UiApp::waitUntil([&] { return !scene.has("secondPage") && scene.shows("firstPage"); }));
  EXPECT_EQ(scene.root().property("depth").toInt(), 1);
  EXPECT_EQ(scene.warnings(), QStringList());
}

TEST_F(FrameTest, MinimizeButtonShowsOnlyWithoutATray) {
  UiScene scene;
  scene.load(QStringLiteral(R"(
import QtQuick
import QtQuick.Layouts
import Talpex.Ui
ScreenShell {
    RowLayout { objectName: "row"; LinuxMinimizeButton {} Item { objectName: "after"; width: 10; height: 10 } }
}
)"));
  EXPECT_FALSE(scene.shows("minimizeButton"));
  EXPECT_EQ(scene.item("after").x(), 0);

  context().tray().setAvailable(false);
  ASSERT_TRUE(UiApp::waitUntil([&] { return scene.shows("minimizeButton"); }));
  testkit::screenshot_writer::save(scene.grab(), "en", "minimize_button", kCard);
  scene.click("minimizeButton");
  EXPECT_TRUE(UiApp::waitUntil([&] { return scene.window().visibility() == QWindow::Minimized; }));
  EXPECT_EQ(scene.warnings(), QStringList());
}

TEST_F(FrameTest, TextsFollowTheLocaleInEffect) {
  UiScene scene;
  scene.load(QStringLiteral(R"(
import QtQuick
import Talpex.Ui
Item { Text { objectName: "label"; text: Texts.text("back") } }
)"));
  EXPECT_EQ(scene.item("label").property("text").toString(), "Back");
  apply("de");
  const auto de = app_localizations::lookupAppLocalizations({"de", "", ""});
  EXPECT_EQ(scene.item("label").property("text").toString(), q(de->back()));
}

TEST_F(FrameTest, AKeyThatIsNoTextFailsItsBinding) {
  UiScene scene;
  scene.load(QStringLiteral(R"(
import QtQuick
import Talpex.Ui
Item {
    Text { objectName: "unknown"; text: Texts.text("noSuchKey") }
    Text { objectName: "message"; text: Texts.text("dailyQuotaMessage") }
}
)"));
  EXPECT_EQ(scene.item("unknown").property("text").toString(), "");
  EXPECT_EQ(scene.item("message").property("text").toString(), "");
  ASSERT_EQ(scene.warnings().size(), 2);
  EXPECT_TRUE(scene.warnings().join("\n").contains("RangeError")) << scene.warnings().join("\n").toStdString();
  EXPECT_TRUE(scene.warnings().join("\n").contains("TypeError")) << scene.warnings().join("\n").toStdString();
}

TEST_F(FrameTest, TextsResolveToTheInstalledFamilyOfTheLanguage) {
  UiScene scene;
  scene.load(QStringLiteral(R"(
import QtQuick
import Talpex.Ui
Item { Text { objectName: "label"; text: Texts.text("back"); font: Theme.bodyMedium.font } }
)"));
  struct Row {
    std::string tag;
    QStringList families;
  };
  const std::vector<Row> rows = {
      {"en", {"Noto Sans CJK SC", "Noto Sans CJK TC", "Noto Sans", "Noto Sans Thai"}},
      {"zh-TW", {"Noto Sans CJK TC", "Noto Sans CJK SC", "Noto Sans", "Noto Sans Thai"}},
      {"th", {"Noto Sans Thai", "Noto Sans CJK SC", "Noto Sans CJK TC", "Noto Sans"}},
      {"ru", {"Noto Sans", "Noto Sans CJK SC", "Noto Sans CJK TC", "Noto Sans Thai"}},
  };
  for (const Row& r : rows) {
    apply(r.tag);
    const QFont font = scene.item("label").property("font").value<QFont>();
    EXPECT_EQ(font.families(), r.families) << r.tag;
    EXPECT_EQ(QFontInfo(font).family(), r.families.front()) << r.tag;
    EXPECT_EQ(font.pixelSize(), 14) << r.tag;
  }
}

}  // namespace
