// The screen frame, the header, the notice cards and the theme's fonts, on
// the real QML module, rendered in software; screenshots of every state.
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/core/runtime/engine_loop.h"
#include "app/core/utils/platform_flags.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/locale.h"
#include "app/ui/qt/frame_binding.h"
#include "app/ui/qt/qt_gui_executor.h"
#include "app/ui/qt/site_pages_adapter.h"
#include "app/ui/qt/text_source.h"
#include "app/ui/qt/tray_availability.h"
#include "app/ui/qt/ui_context.h"
#include "build_settings.h"
#include "testing/fake_url_launcher.h"
#include "testing/ui/screenshot_writer.h"
#include "testing/ui/ui_app.h"
#include "testing/ui/ui_scene.h"

namespace frame_uitest {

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
        textFormat: Text.PlainText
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

QRectF sceneRect(const UiScene& scene, const QString& name) {
  const QQuickItem& item = scene.item(name);
  return item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
}

// The common form: 240 px wide in the middle of the screen card; badge,
// 16 px, title, 8 px, message, 24 px, the buttons across the card (44 px
// high, 12 px apart), 20 px of margin all round.
void expectCardLayout(const UiScene& scene, const std::vector<QString>& buttons) {
  const QRectF card = sceneRect(scene, "noticeCard");
  const QRectF badge = sceneRect(scene, "noticeBadge");
  const QRectF title = sceneRect(scene, "noticeTitle");
  // The message shows in a view: a message longer than the room the screen
  // card leaves scrolls there, its scroll bar in sight.
  const QRectF message = sceneRect(scene, "noticeMessageView");
  const QQuickItem& text = scene.item("noticeMessage");
  const qreal full = text.height();
  const qreal line = text.property("contentHeight").toReal() / text.property("lineCount").toInt();
  const qreal cap = kCard.top() + kCard.height() - 8;
  EXPECT_EQ(card.width(), 240);
  EXPECT_GE(card.top(), kCard.top() + 8);
  EXPECT_LE(card.bottom(), cap);
  if (message.height() < full) {
    // Whole lines, as many as the room takes.
    EXPECT_NEAR(std::fmod(message.height() + 0.5, line), 0.5, 0.5);
    EXPECT_GT(card.bottom(), cap - line);
    EXPECT_TRUE(scene.shows("noticeScrollBar"));
    EXPECT_EQ(scene.item("noticeScrollBar").opacity(), 1);
    // In the margin, clear of the text.
    EXPECT_GE(sceneRect(scene, "noticeScrollBar").left(), sceneRect(scene, "noticeMessage").right() + 4);
  } else {
    EXPECT_EQ(message.height(), full);
    EXPECT_FALSE(scene.shows("noticeScrollBar"));
  }
  // Centred on whole pixels.
  EXPECT_NEAR(card.center().x(), QRectF(kCard).center().x(), 0.5);
  EXPECT_NEAR(card.center().y(), QRectF(kCard).center().y(), 0.5);
  EXPECT_EQ(badge, QRectF(card.center().x() - 24, card.top() + 20, 48, 48));
  EXPECT_EQ(title.top(), badge.bottom() + 16);
  // The heading across the card, centred on each of its lines.
  EXPECT_EQ(title.left(), card.left() + 20);
  EXPECT_EQ(title.width(), 200);
  EXPECT_EQ(scene.item("noticeTitle").property("horizontalAlignment").toInt(), Qt::AlignHCenter);
  EXPECT_EQ(message.top(), title.bottom() + 8);
  // The text 20 px in from the card's sides; its view (and scroll bar)
  // reaches 16 px into the margins.
  const QRectF lines = sceneRect(scene, "noticeMessage");
  EXPECT_EQ(lines.left(), card.left() + 20);
  EXPECT_EQ(lines.width(), 200);
  EXPECT_EQ(message.left(), card.left() + 4);
  EXPECT_EQ(message.width(), 232);
  qreal top = message.bottom() + 24;
  for (const QString& name : buttons) {
    EXPECT_EQ(sceneRect(scene, name), QRectF(card.left() + 20, top, 200, 44)) << name.toStdString();
    top += 44 + 12;
  }
  EXPECT_EQ(card.bottom(), top - 12 + 20);
}

class CardsTest : public FrameTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(CardsTest, EachCardShowsItsTextsAndButtonsAndRunsItsActions) {
  const std::string language = GetParam();
  apply(language);
  const auto table = app_localizations::lookupAppLocalizations(locale::parse(language));
  // The English run checks every language and pictures the cards in all
  // ten; the others check their own.
  using testkit::screenshot_writer::Pictures;
  const bool english = language == "en";
  const QString ok = context().texts().okLabel();
  QSignalSpy opened(&context().sitePages(), &SitePagesAdapter::openDirectRequested);

  {
    UiScene frame;
    frame.load(shellScene());
    testkit::screenshot_writer::save(frame, language, "frame", {.walk = english});
  }

  // Every card's heading in one size.
  std::set<int> headingSizes;
  for (const CardRow& row : cardRows(*table)) {
    SCOPED_TRACE(language + "/" + row.state);
    UiScene scene;
    scene.load(shellScene(row.qml));
    headingSizes.insert(scene.item("noticeTitle").property("font").value<QFont>().pixelSize());
    EXPECT_EQ(scene.item("noticeTitle").property("text").toString(), row.title);
    EXPECT_EQ(scene.item("noticeMessage").property("text").toString(), row.message);
    for (const QString& name : row.shown) EXPECT_TRUE(scene.shows(name)) << name.toStdString();
    for (const QString& name : row.hidden) EXPECT_FALSE(scene.shows(name)) << name.toStdString();
    if (scene.shows("okButton")) {
      EXPECT_EQ(scene.item("okButton").property("text").toString(), ok);
    }
    expectCardLayout(scene, row.shown);
    testkit::screenshot_writer::save(scene, language, row.state,
                                     {.pictures = english ? Pictures::allLanguages : Pictures::own, .walk = english});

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
  EXPECT_EQ(headingSizes.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Languages, CardsTest, ::testing::Values("en", "th", "zh_TW", "de", "fr", "ru"),
                         [](const auto& info) { return info.param; });

// The cards leave their messages the room to show whole in every language
// (the expired card under its title and two buttons the tightest).
TEST_F(FrameTest, EveryCardsMessageShowsWholeInEveryLanguage) {
  for (const std::string& language : testkit::screenshot_writer::languages()) {
    apply(language);
    const auto table = app_localizations::lookupAppLocalizations(locale::parse(language));
    for (const CardRow& row : cardRows(*table)) {
      UiScene scene;
      scene.load(shellScene(row.qml));
      EXPECT_EQ(sceneRect(scene, "noticeMessageView").height(), scene.item("noticeMessage").height())
          << language << "/" << row.state;
    }
  }
}

TEST_F(FrameTest, OkLabelIsThePlatformsOwnForTheLanguage) {
  struct Row {
    std::string tag;
    QString ok;
  };
  // Qt ships no catalogue for th, id and vi: they read the table's word, not
  // Qt's English one.
  const std::vector<Row> rows = {
      {"en", "OK"},
      {"de", "OK"},
      {"zh", QString::fromUtf8("确定")},
      {"zh-TW", QString::fromUtf8("確定")},
      {"th", QString::fromUtf8("ตกลง")},
      {"vi", QString::fromUtf8("Đã hiểu")},
      {"ru", "OK"},
      {"id", "Mengerti"},
      {"es", "Aceptar"},
      {"fr", "OK"},
      // A language without a table of ours reads English, and so does its label.
      {"pt-BR", "OK"},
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

// A hidden layer holds no card: the card is made when the layer is first
// shown, where a card shown from the start sits, and is then kept.
TEST_F(FrameTest, AnOverlaysCardIsMadeWhenFirstShownThenKept) {
  const QString card = QStringLiteral(R"(DeviceLimitDialog { objectName: "card"; message: "" })");
  UiScene shown;
  shown.load(shellScene(card));
  const QQuickItem& early = shown.item("card");
  const QRect place = early.mapRectToScene(QRectF(0, 0, early.width(), early.height())).toRect();

  UiScene scene;
  scene.load(shellScene(QStringLiteral("visible: false; ") + card));
  EXPECT_FALSE(scene.has("card"));
  QQuickItem& overlay = scene.item("overlay");
  overlay.setVisible(true);
  ASSERT_TRUE(scene.shows("card"));
  QQuickItem* made = &scene.item("card");
  EXPECT_EQ(overlay.findChild<QQuickItem*>(QStringLiteral("card")), made);
  scene.grab();
  EXPECT_EQ(made->mapRectToScene(QRectF(0, 0, made->width(), made->height())).toRect(), place);

  overlay.setVisible(false);
  EXPECT_FALSE(scene.shows("card"));
  overlay.setVisible(true);
  EXPECT_EQ(&scene.item("card"), made);
  EXPECT_EQ(scene.warnings(), QStringList());
}

TEST_F(FrameTest, HeaderDoubleClickNeverMaximisesAndRestoresAMaximisedWindow) {
  UiScene scene;
  scene.load(shellScene());
  QQuickWindow& window = scene.window();
  const QSize normal = window.size();
  QSignalSpy doubleClicks(&scene.item("headerDragArea"), SIGNAL(doubleClicked(QQuickMouseEvent*)));

  scene.doubleClick("headerTitle");
  ASSERT_EQ(doubleClicks.count(), 1);
  QCoreApplication::processEvents();  // a state change the handler asked for
  EXPECT_EQ(window.size(), normal);
  EXPECT_EQ(window.visibility(), QWindow::Windowed);

  // Maximised, the window covers the screen; a double click brings it back.
  window.showMaximized();
  ASSERT_TRUE(UiApp::waitUntil([&] { return window.visibility() == QWindow::Maximized && window.size() != normal; }));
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

// A header row as the home and sign-in screens build it: the product name,
// then the minimise button, then the close button.
QString minimizeScene() {
  return QStringLiteral(R"(
import QtQuick
import QtQuick.Layouts
import Talpex.Ui
ScreenShell {
    RowLayout {
        x: 16; height: 48; spacing: 0
        Text { text: "Talpex"; textFormat: Text.PlainText; font: Theme.titleMedium.font; Layout.rightMargin: 120 }
        LinuxMinimizeButton {}
        Item { objectName: "after"; Layout.preferredWidth: 32; Layout.preferredHeight: 32 }
    }
    Text {
        y: 72; x: 24; width: 222
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: Texts.text("siteFilterDesc")
        font: Theme.bodyMedium.font
    }
}
)");
}

TEST_F(FrameTest, MinimizeButtonShowsOnlyWithoutATrayAndTakesNoSpaceOtherwise) {
  UiScene scene;
  scene.load(minimizeScene());
  EXPECT_FALSE(scene.shows("minimizeButton"));
  const qreal without = scene.item("after").x();

  context().tray().setAvailable(false);
  ASSERT_TRUE(UiApp::waitUntil([&] { return scene.shows("minimizeButton"); }));
  EXPECT_TRUE(UiApp::waitUntil([&] { return scene.item("after").x() == without + 40; }));
  testkit::screenshot_writer::save(scene, "en", "minimize_button");
  scene.click("minimizeButton");
  EXPECT_TRUE(UiApp::waitUntil([&] { return scene.window().visibility() == QWindow::Minimized; }));
  EXPECT_EQ(scene.warnings(), QStringList());
}

// The engine's side of the frame through FrameBinding: the tray probe set on
// the engine loop reaches the button, and a renewal without an action opens
// the site's pricing page through the URL launcher there.
TEST_F(FrameTest, TheBindingFollowsTheTrayProbeAndOpensSitePagesOnTheEngineLoop) {
  EngineLoop loop;
  loop.start();
  const auto onLoop = [&](auto f) {
    std::packaged_task<decltype(f())()> job(std::move(f));
    auto done = job.get_future();
    loop.post([&job] { job(); });
    return done.get();
  };
  auto gui = std::make_shared<QtGuiExecutor>();
  const snapshot_bridge::Post toGui = [gui](std::function<void()> job) { gui->post(std::move(job)); };
  testkit::FakeUrlLauncher launcher;
  {
    FrameBinding binding(context(), loop.executor(), toGui, launcher);
    UiScene scene;
    scene.load(minimizeScene().replace(
        "ScreenShell {",
        "ScreenShell {\n    overlays: [ NoticeOverlay { SubscriptionExpiredDialog { showRenewButton: true } } ]"));
    EXPECT_FALSE(scene.shows("minimizeButton"));
    onLoop([] { LinuxTrayProbe::setAvailable(false); });
    EXPECT_TRUE(UiApp::waitUntil([&] { return scene.shows("minimizeButton"); }));

    scene.click("renewButton");
    EXPECT_EQ(onLoop([&] { return launcher.urls; }),
              std::vector<std::string>{std::string(build_settings::siteUrl) + "/pricing"});

    onLoop([] { LinuxTrayProbe::setAvailable(true); });
    EXPECT_TRUE(UiApp::waitUntil([&] { return !scene.shows("minimizeButton"); }));
    EXPECT_EQ(scene.warnings(), QStringList());
  }
  // Once the binding is gone nothing more arrives or is passed on.
  onLoop([] { LinuxTrayProbe::setAvailable(false); });
  QCoreApplication::processEvents();
  EXPECT_TRUE(context().tray().available());
  emit context().sitePages().openDirectRequested("/pricing");
  EXPECT_EQ(onLoop([&] { return launcher.urls.size(); }), 1u);
  onLoop([] { LinuxTrayProbe::setAvailable(true); });
  loop.stop();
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

// The family and style of the installed font each run of `text` is drawn
// with, as a Text in `font` lays it out.
QStringList drawnWith(const QFont& font, const QString& text) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  QStringList out;
  for (const QGlyphRun& run : layout.glyphRuns()) out << run.rawFont().familyName() + " " + run.rawFont().styleName();
  return out;
}

TEST_F(FrameTest, TextsResolveToTheInstalledFamilyOfTheLanguage) {
  UiScene scene;
  scene.load(QStringLiteral(R"(
import QtQuick
import Talpex.Ui
Item {
    Text { objectName: "label"; text: Texts.text("back"); font: Theme.bodyMedium.font }
    Text { objectName: "title"; text: Texts.text("back"); font: Theme.restyled(Theme.titleMedium.font, Font.DemiBold) }
}
)"));
  struct Row {
    std::string tag;
    QStringList families;
    QString han;   // the family drawing Chinese characters
    QString thai;  // and Thai ones
  };
  const std::vector<Row> rows = {
      {"en",
       {"Noto Sans CJK SC", "Noto Sans CJK TC", "Noto Sans", "Noto Sans Thai"},
       "Noto Sans CJK SC",
       "Noto Sans Thai"},
      {"zh-TW",
       {"Noto Sans CJK TC", "Noto Sans CJK SC", "Noto Sans", "Noto Sans Thai"},
       "Noto Sans CJK TC",
       "Noto Sans Thai"},
      {"th",
       {"Noto Sans Thai", "Noto Sans CJK SC", "Noto Sans CJK TC", "Noto Sans"},
       "Noto Sans CJK SC",
       "Noto Sans Thai"},
      {"ru",
       {"Noto Sans", "Noto Sans CJK SC", "Noto Sans CJK TC", "Noto Sans Thai"},
       "Noto Sans CJK SC",
       "Noto Sans Thai"},
  };
  for (const Row& r : rows) {
    apply(r.tag);
    const QFont font = scene.item("label").property("font").value<QFont>();
    EXPECT_EQ(font.families(), r.families) << r.tag;
    EXPECT_EQ(QFontInfo(font).family(), r.families.front()) << r.tag;
    EXPECT_EQ(font.pixelSize(), 14) << r.tag;
    // The label's own text, and the fall-backs for scripts the family lacks.
    const QString label = scene.item("label").property("text").toString();
    EXPECT_EQ(drawnWith(font, label), QStringList{r.families.front() + " Regular"}) << r.tag;
    EXPECT_EQ(drawnWith(font, QString::fromUtf8("設定")), QStringList{r.han + " Regular"}) << r.tag;
    EXPECT_EQ(drawnWith(font, QString::fromUtf8("ตกลง")), QStringList{r.thai + " Regular"}) << r.tag;
    // The families ship Regular and Bold: medium draws Regular, semibold Bold.
    const QFont title = scene.item("title").property("font").value<QFont>();
    EXPECT_EQ(drawnWith(title, label), QStringList{r.families.front() + " Bold"}) << r.tag;
  }
}

}  // namespace

}  // namespace frame_uitest
