// The home screen's view from snapshots, for the states the peers cannot
// reach on demand: its parts' looks by pixel at their places, the layout's
// measures, the view's own layers (dropdown, menu, tooltip) and a
// screenshot of each state.
#include <gtest/gtest.h>

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>

#include "app/l10n/app_localizations.h"
#include "app/l10n/date_format.h"
#include "app/l10n/locale.h"
#include "app/l10n/node_name_l10n.h"
#include "app/ui/qt/home_screen_model.h"
#include "app/ui/qt/ui_context.h"
#include "testing/ui/screenshot_writer.h"
#include "testing/ui/ui_app.h"
#include "testing/ui/ui_scene.h"

namespace talpex {
namespace home_view_uitest {
namespace {

using testkit::UiApp;
using testkit::UiScene;
using Row = HomeSnapshot::NodeRow;
using Entry = HomeSnapshot::MenuEntry;

// The screen card's place in the window.
constexpr int kCardX = 40;
constexpr int kCardY = 40;

HomeSnapshot offSnapshot() {
  HomeSnapshot s;
  s.status = VpnStatus::disconnected;
  s.selector = home_view::SelectorState::node;
  s.nodeName = "Frankfurt 1";
  s.nodeFlag = "DE";
  s.nodes = std::make_shared<const std::vector<Row>>(std::vector<Row>{{"de-1", "Frankfurt 1", "DE", true},
                                                                      {"jp-1", "Tokyo 1", "JP", false},
                                                                      {"us-1", "New York 1", "US", false},
                                                                      {"gb-1", "London 1", "GB", false},
                                                                      {"xx-1", "Somewhere 1", "UN", false}});
  s.remaining = UiText::of("daysCount", {{"count", 30}});
  s.chip = home_view::ChipLook::off;
  s.chipText = UiText::of("protocolAuto");
  s.menu = std::make_shared<const std::vector<Entry>>(
      std::vector<Entry>{{"auto", UiText::of("protocolAuto"), true, true},
                         {"vless", UiText::verbatim("VLESS"), true, false},
                         {"hysteria2", UiText::verbatim("Hysteria2"), false, false}});
  return s;
}

HomeSnapshot onSnapshot(VpnStatus status = VpnStatus::connected) {
  HomeSnapshot s = offSnapshot();
  s.status = status;
  s.on = true;
  s.degraded = true;
  s.chip = home_view::ChipLook::compatMode;
  s.chipText = UiText::of("compatMode");
  s.chipTooltip = UiText::of("compatModeDesc");
  return s;
}

HomeSnapshot withHistory(HomeSnapshot s, std::vector<double> history, const std::string& down,
                         const std::string& unit) {
  auto traffic = std::make_shared<HomeSnapshot::Traffic>();
  traffic->history = std::move(history);
  traffic->revision = s.traffic->revision + 1;
  traffic->uploadNumber = "12.4";
  traffic->uploadUnit = "KB/s";
  traffic->downloadNumber = down;
  traffic->downloadUnit = unit;
  s.traffic = std::move(traffic);
  return s;
}

class HomeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apply("en");
    scene.load(QStringLiteral("import Talpex.Ui\nHomeScreen {}\n"));
    model = qobject_cast<HomeScreenModel*>(scene.root().property("model").value<QObject*>());
    ASSERT_NE(model, nullptr);
  }
  void TearDown() override {
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join("\n").toStdString();
    apply("en");
  }
  static void apply(const std::string& tag) { UiApp::instance().context().applyLocale(locale::parse(tag)); }

  void show(const HomeSnapshot& s) {
    model->show(s);
    settle();
  }
  // Lets bindings, animations (300 ms at most) and the next frame run.
  void settle(int ms = 450) {
    QTest::qWait(ms);
    image = scene.grab();
  }
  // Whether no frame comes in 300 ms; the spy starts empty for the next one.
  static bool quietSpell(QSignalSpy& frames) {
    frames.clear();
    QTest::qWait(300);
    return frames.isEmpty();
  }
  // The frames a change just made draws: once the `drawn` frames it should
  // draw have come (at the machine's pace), a quiet spell must follow, or the
  // change drew more.
  static int framesOfAChange(QSignalSpy& frames, int drawn) {
    if (!QTest::qWaitFor([&] { return frames.count() >= drawn; })) return static_cast<int>(frames.count());
    const int count = static_cast<int>(frames.count());
    return quietSpell(frames) ? count : count + static_cast<int>(frames.count());
  }
  QColor at(int x, int y) const { return image.pixelColor(x, y); }
  static bool near(const QColor& a, const QColor& b, int tolerance = 10) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
  }
  QRectF rectOf(const QString& name) const {
    const QQuickItem& item = scene.item(name);
    return item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
  }
  QString textOf(const char* name) const { return scene.item(QString::fromLatin1(name)).property("text").toString(); }
  void hover(const QString& name) { QTest::mouseMove(&scene.window(), scene.centreOf(name)); }
  void save(const std::string& state, const std::string& language = "en",
            const testkit::screenshot_writer::Shot& shot = {}) {
    testkit::screenshot_writer::save(scene, language, state, shot);
  }
  std::string text(const std::string& key) {
    return app_localizations::lookupAppLocalizations(Locale{"en", "", ""})->text(key);
  }
  // What a selector face shows: a node's name, or the word of its state.
  static QString nameOn(const QQuickItem& face) {
    const bool node = face.property("mode").toInt() == static_cast<int>(HomeScreenModel::SelectorState::Node);
    for (const QQuickItem* child : face.childItems()) {
      if (child->objectName() == (node ? QStringLiteral("selectorNodeName") : QStringLiteral("selectorName"))) {
        return child->property("text").toString();
      }
    }
    return {};
  }

  UiScene scene;
  HomeScreenModel* model = nullptr;
  QImage image;
};

// Whether an item of that name inside `within` is shown.
bool showsWithin(QQuickItem& within, const QString& name) {
  for (QQuickItem* child : within.childItems()) {
    if (child->objectName() == name && child->isVisible()) return true;
    if (showsWithin(*child, name)) return true;
  }
  return false;
}

// The toggle's track, on its right part (the knob sits left while off) and
// its left part (the knob sits right while on).
QPoint trackRight() { return {kCardX + 61 + 128, kCardY + 74 + 28}; }
QPoint trackLeft() { return {kCardX + 61 + 14, kCardY + 74 + 28}; }

TEST_F(HomeViewTest, TheLayoutFollowsTheScreensMeasures) {
  show(offSnapshot());
  EXPECT_EQ(rectOf("homeHeader"), QRectF(kCardX, kCardY, 270, 48));
  EXPECT_EQ(rectOf("powerToggle"), QRectF(kCardX + 61, kCardY + 74, 148, 56));
  EXPECT_EQ(rectOf("trafficCard"), QRectF(kCardX + 16, kCardY + 360 - 48 - 26 - 72, 238, 72));
  EXPECT_EQ(rectOf("nodeSelector"), QRectF(kCardX + 16, kCardY + 360 - 48 - 26 - 72 - 16 - 42, 238, 42));
  EXPECT_EQ(rectOf("homeFooter"), QRectF(kCardX, kCardY + 312, 270, 48));
  EXPECT_EQ(rectOf("trafficChart").height(), 32);
  EXPECT_EQ(rectOf("settingsButton").size(), QSizeF(32, 32));
  EXPECT_EQ(rectOf("closeButton").size(), QSizeF(32, 32));
  EXPECT_EQ(textOf("homeTitle"), QStringLiteral("Talpex"));
  // Right-aligned in the footer, 16 px in.
  EXPECT_EQ(rectOf("protocolChip").right(), kCardX + 270 - 16);
  EXPECT_EQ(rectOf("remainingTime").left(), kCardX + 16);
}

TEST_F(HomeViewTest, TheToggleTrackByState) {
  struct Case {
    const char* state;
    HomeSnapshot snapshot;
    QPoint where;
    QColor colour;
    bool spinner;
  };
  HomeSnapshot blocked = onSnapshot();
  blocked.on = false;
  blocked.blocked = true;
  blocked.chip = home_view::ChipLook::off;
  blocked.chipText = UiText::of("protocolAuto");
  blocked.chipTooltip.reset();
  const std::vector<Case> cases = {
      {"home-off", offSnapshot(), trackRight(), QColor("#FFE4E6"), false},
      // The gradient's left end is cyan.
      {"home-connecting", onSnapshot(VpnStatus::connecting), trackLeft(), QColor(0x24, 0xD3, 0xE3), true},
      {"home-on", onSnapshot(), trackLeft(), QColor(0x24, 0xD3, 0xE3), false},
      // A connected tunnel on a blocked account: grey.
      {"home-blocked", blocked, trackRight(), QColor("#F1F5F9"), false},
  };
  for (const auto& c : cases) {
    show(c.snapshot);
    EXPECT_TRUE(near(at(c.where.x(), c.where.y()), c.colour))
        << c.state << " " << at(c.where.x(), c.where.y()).name().toStdString();
    EXPECT_EQ(scene.shows(QStringLiteral("toggleSpinner")), c.spinner) << c.state;
    // The real road writes home-off, home-on and home-connecting.
    if (c.state == std::string("home-blocked")) save(c.state);
  }
  // On: the right end is green, the knob sits right.
  show(onSnapshot());
  EXPECT_TRUE(near(at(kCardX + 61 + 148 - 3, kCardY + 74 + 28), QColor("#34D399"), 14))
      << at(kCardX + 61 + 145, kCardY + 102).name().toStdString();
  EXPECT_EQ(rectOf("toggleKnob").right(), kCardX + 61 + 148 - 6);
  show(offSnapshot());
  EXPECT_EQ(rectOf("toggleKnob").left(), kCardX + 61 + 6);
}

TEST_F(HomeViewTest, TheChipByLook) {
  struct Case {
    HomeSnapshot snapshot;
    QColor ground;
    QString text;
    bool warning;
    bool dot;
  };
  HomeSnapshot on = onSnapshot();
  on.degraded = false;
  on.chip = home_view::ChipLook::on;
  on.chipText = UiText::verbatim("VLESS");
  on.chipTooltip.reset();
  HomeSnapshot backup = onSnapshot();
  backup.chip = home_view::ChipLook::backupRoute;
  backup.chipText = UiText::of("backupRoute");
  const std::vector<Case> cases = {
      {onSnapshot(), QColor("#FFFBEB"), QString::fromStdString(text("compatMode")), true, false},
      {backup, QColor("#FFFBEB"), QString::fromStdString(text("backupRoute")), false, true},
      {on, QColor("#ECFEFF"), QStringLiteral("VLESS"), false, true},
      {offSnapshot(), QColor("#F1F5F9"), QString::fromStdString(text("protocolAuto")), false, false},
  };
  for (const auto& c : cases) {
    show(c.snapshot);
    const QRectF chip = rectOf("protocolChip");
    EXPECT_TRUE(near(at(static_cast<int>(chip.right()) - 4, static_cast<int>(chip.center().y())), c.ground))
        << c.text.toStdString();
    EXPECT_EQ(textOf("chipText"), c.text);
    EXPECT_EQ(scene.shows(QStringLiteral("chipWarning")), c.warning) << c.text.toStdString();
    EXPECT_EQ(scene.shows(QStringLiteral("chipDot")), c.dot) << c.text.toStdString();
  }
}

TEST_F(HomeViewTest, TheSelectorsFaces) {
  struct Case {
    const char* state;
    home_view::SelectorState selector;
    QString name;
    QColor border;
  };
  const QString failed = QString::fromStdString(text("fetchFailed") + " \u00B7 " + text("retry"));
  const std::vector<Case> cases = {
      {"home-selector-error", home_view::SelectorState::error, failed, QColor("#EF9A9A")},
      {"home-selector-loading", home_view::SelectorState::loading, QString::fromStdString(text("loading")),
       QColor("#D6E0EE")},
      {"home-selector-select", home_view::SelectorState::select, QString::fromStdString(text("selectNode")),
       QColor("#D6E0EE")},
  };
  for (const auto& c : cases) {
    HomeSnapshot s = offSnapshot();
    s.selector = c.selector;
    s.nodeName.clear();
    s.nodeFlag.clear();
    if (c.selector != home_view::SelectorState::select) s.nodes = std::make_shared<const std::vector<Row>>();
    show(s);
    EXPECT_EQ(nameOn(scene.item(QStringLiteral("selectorFace"))), c.name) << c.state;
    const QRectF box = rectOf("nodeSelector");
    EXPECT_TRUE(near(at(static_cast<int>(box.center().x()), static_cast<int>(box.top())), c.border, 14))
        << c.state << " " << at(static_cast<int>(box.center().x()), static_cast<int>(box.top())).name().toStdString();
    // The state's words, whole in every language (two lines at most).
    save(c.state, "en", {.pictures = testkit::screenshot_writer::Pictures::allLanguages});
  }
}

// The first change (loading, then the node found at start) fades like any
// other: once the fade has begun, the old face still shows the loading
// state and the new one the node. A later change keeps the old node's name
// and flag on the face that fades out. The faces hold what they show, so
// none of this depends on how far the fade has gone.
TEST_F(HomeViewTest, TheSelectorsFirstChangeFadesFromLoading) {
  const auto faceOf = [&](const char* name) {
    QQuickItem& face = scene.item(QString::fromLatin1(name));
    return std::pair{face.property("mode").toInt(), nameOn(face)};
  };
  const auto flagOf = [&](const char* name) { return scene.item(QString::fromLatin1(name)).property("flag").toUrl(); };
  const auto fadeBegun = [&](const QString& newName) {
    return QTest::qWaitFor([&] {
      return faceOf("selectorFace").second == newName && scene.item(QStringLiteral("selectorFace")).opacity() > 0 &&
             scene.item(QStringLiteral("selectorFaceOld")).opacity() < 1;
    }, 10000);
  };
  const int loading = static_cast<int>(HomeScreenModel::SelectorState::Loading);
  ASSERT_EQ(faceOf("selectorFace").first, loading);
  model->show(offSnapshot());
  ASSERT_TRUE(fadeBegun(QStringLiteral("Frankfurt 1")));
  image = scene.grab();
  save("home-selector-fading");
  EXPECT_EQ(faceOf("selectorFaceOld"), std::pair(loading, QString::fromStdString(text("loading"))));
  EXPECT_EQ(faceOf("selectorFace"), std::pair(static_cast<int>(HomeScreenModel::SelectorState::Node),
                                              QStringLiteral("Frankfurt 1")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !scene.shows(QStringLiteral("selectorFaceOld")); }, 10000));
  settle();

  const QUrl frankfurt = flagOf("selectorFace");
  HomeSnapshot tokyo = offSnapshot();
  tokyo.nodeName = "Tokyo 1";
  tokyo.nodeFlag = "JP";
  model->show(tokyo);
  ASSERT_TRUE(fadeBegun(QStringLiteral("Tokyo 1")));
  EXPECT_EQ(faceOf("selectorFaceOld").second, QStringLiteral("Frankfurt 1"));
  EXPECT_EQ(flagOf("selectorFaceOld"), frankfurt);
  EXPECT_EQ(faceOf("selectorFace").second, QStringLiteral("Tokyo 1"));
  EXPECT_NE(flagOf("selectorFace"), frankfurt);
}

TEST_F(HomeViewTest, TheDropdownOpensFromTheSelectorAndATapOutsideClosesIt) {
  show(offSnapshot());
  scene.click(QStringLiteral("selectorArea"));
  settle();
  ASSERT_TRUE(scene.shows(QStringLiteral("nodeDropdown")));
  const QRectF dropdown = rectOf("nodeDropdown");
  EXPECT_EQ(dropdown.size(), QSizeF(236, 150));
  EXPECT_EQ(dropdown.top(), rectOf("nodeSelector").bottom());
  hover(QStringLiteral("nodeRow_jp-1"));
  settle();
  // The current row is pale cyan, the hovered one pale blue.
  const QRectF current = rectOf("nodeRow_de-1");
  const QRectF hovered = rectOf("nodeRow_jp-1");
  EXPECT_TRUE(
      near(at(static_cast<int>(current.right()) - 30, static_cast<int>(current.center().y())), QColor("#ECFEFF")));
  EXPECT_TRUE(
      near(at(static_cast<int>(hovered.right()) - 30, static_cast<int>(hovered.center().y())), QColor("#E8F0FE")));
  save("home-dropdown", "en", {.keepPointer = true});
  // A tap on the toggle closes it.
  scene.click(QStringLiteral("toggleArea"));
  settle();
  EXPECT_FALSE(scene.shows(QStringLiteral("nodeDropdown")));
  // The selector's tap opens and closes it, and so does a tap on the header.
  scene.click(QStringLiteral("selectorArea"));
  settle(100);
  scene.click(QStringLiteral("selectorArea"));
  settle(100);
  EXPECT_FALSE(scene.shows(QStringLiteral("nodeDropdown")));
  scene.click(QStringLiteral("selectorArea"));
  settle(100);
  scene.click(QStringLiteral("homeTitle"));
  settle(100);
  EXPECT_FALSE(scene.shows(QStringLiteral("nodeDropdown")));
  // The tap that opens the dropdown closes the menu.
  scene.click(QStringLiteral("chipArea"));
  settle(100);
  ASSERT_TRUE(scene.shows(QStringLiteral("protocolMenu")));
  scene.click(QStringLiteral("selectorArea"));
  settle(100);
  EXPECT_FALSE(scene.shows(QStringLiteral("protocolMenu")));
  EXPECT_TRUE(scene.shows(QStringLiteral("nodeDropdown")));
}

// A new current node (or a renamed one) changes the rows the dropdown shows
// in place; other nodes make new rows.
TEST_F(HomeViewTest, TheDropdownKeepsItsRowsWhileTheNodesStay) {
  show(offSnapshot());
  scene.click(QStringLiteral("selectorArea"));
  settle();
  QPointer<QQuickItem> frankfurt = &scene.item(QStringLiteral("nodeRow_de-1"));
  QPointer<QQuickItem> tokyo = &scene.item(QStringLiteral("nodeRow_jp-1"));
  HomeSnapshot moved = offSnapshot();
  auto rows = *moved.nodes;
  rows[0].current = false;
  rows[1].current = true;
  rows[1].name = "Tokyo 2";
  moved.nodes = std::make_shared<const std::vector<Row>>(rows);
  show(moved);
  ASSERT_TRUE(scene.shows(QStringLiteral("nodeDropdown")));
  ASSERT_TRUE(frankfurt && tokyo);
  EXPECT_EQ(&scene.item(QStringLiteral("nodeRow_de-1")), frankfurt.data());
  EXPECT_EQ(&scene.item(QStringLiteral("nodeRow_jp-1")), tokyo.data());
  EXPECT_FALSE(frankfurt->property("current").toBool());
  EXPECT_TRUE(tokyo->property("current").toBool());
  EXPECT_EQ(tokyo->property("name").toString(), QStringLiteral("Tokyo 2"));
  const QRectF current = rectOf("nodeRow_jp-1");
  EXPECT_TRUE(
      near(at(static_cast<int>(current.right()) - 30, static_cast<int>(current.center().y())), QColor("#ECFEFF")));

  rows.pop_back();
  moved.nodes = std::make_shared<const std::vector<Row>>(rows);
  show(moved);
  EXPECT_FALSE(frankfurt);
  EXPECT_TRUE(scene.shows(QStringLiteral("nodeRow_de-1")));
}

// The engine puts the nodes' names into the language (a country's name, a
// city's): two nodes of one city must still be told apart in the selector
// and in the dropdown's rows, and so must the longest names the tables
// make, in every language.
TEST_F(HomeViewTest, NodesOfOneCityAreToldApartInEveryLanguage) {
  struct Node {
    const char* id;
    const char* name;
    const char* country;
  };
  // Two of one city, and the tables' longest countries and cities.
  const std::vector<Node> nodes = {{"de-1", "Frankfurt 1", "DE"},
                                   {"de-2", "Frankfurt 2", "DE"},
                                   {"ae-12", "Ho Chi Minh City 12", "AE"},
                                   {"sa-3", "Silicon Valley 3", "SA"},
                                   {"gb-4", "Salt Lake City 4", "GB"}};
  const auto drawn = [&](const char* row) {
    auto* name = scene.item(QString::fromLatin1(row)).findChild<QQuickItem*>(QStringLiteral("nodeRowName"));
    return name == nullptr ? QString() : name->property("text").toString();
  };
  for (const char* current : {"de-2", "ae-12"}) {
    const auto localized = [&](const std::string& language) {
      HomeSnapshot s = offSnapshot();
      std::vector<Row> rows;
      for (const Node& n : nodes) {
        rows.push_back({n.id, node_name_l10n::localizeNodeName(n.name, std::string(n.country), locale::parse(language)),
                        n.country, n.id == std::string(current)});
        if (rows.back().current) {
          s.nodeName = rows.back().name;
          s.nodeFlag = n.country;
        }
      }
      s.nodes = std::make_shared<const std::vector<Row>>(std::move(rows));
      return s;
    };
    show(localized("en"));
    scene.click(QStringLiteral("selectorArea"));
    settle();
    ASSERT_TRUE(scene.shows(QStringLiteral("nodeDropdown")));
    const QString number = current == std::string("de-2") ? QStringLiteral(" 2") : QStringLiteral(" 12");
    for (const std::string& language : testkit::screenshot_writer::languages()) {
      apply(language);
      show(localized(language));
      EXPECT_NE(drawn("nodeRow_de-1"), drawn("nodeRow_de-2")) << language;
      EXPECT_TRUE(drawn("nodeRow_de-1").endsWith(QStringLiteral(" 1"))) << language << " " << drawn("nodeRow_de-1").toStdString();
      EXPECT_TRUE(nameOn(scene.item(QStringLiteral("selectorFace"))).endsWith(number)) << language;
    }
    apply("en");
    show(localized("en"));
    save(current == std::string("de-2") ? "home-nodes-one-city" : "home-nodes-longest", "en",
         {.pictures = testkit::screenshot_writer::Pictures::allLanguages,
          .relocalize = [&](const std::string& language) { model->show(localized(language)); }});
    scene.click(QStringLiteral("selectorArea"));
    settle(100);
  }
}

TEST_F(HomeViewTest, TheMenuOpensUpwardsAndTakesOnlyEnabledEntries) {
  show(offSnapshot());
  scene.click(QStringLiteral("chipArea"));
  settle();
  ASSERT_TRUE(scene.shows(QStringLiteral("protocolMenu")));
  const QRectF menu = rectOf("protocolMenu");
  const QRectF chip = rectOf("protocolChip");
  EXPECT_EQ(menu.width(), 132);
  EXPECT_EQ(menu.right(), chip.right());
  EXPECT_EQ(menu.bottom(), chip.top() - 6);
  hover(QStringLiteral("menuEntry_vless"));
  settle();
  const QRectF vless = rectOf("menuEntry_vless");
  EXPECT_TRUE(near(at(static_cast<int>(vless.right()) - 20, static_cast<int>(vless.center().y())), QColor("#E8F0FE")));
  const QRectF selected = rectOf("menuEntry_auto");
  EXPECT_TRUE(
      near(at(static_cast<int>(selected.right()) - 30, static_cast<int>(selected.center().y())), QColor("#ECFEFF")));
  save("home-menu", "en", {.keepPointer = true});
  // A disabled entry does nothing; an enabled one closes the menu.
  scene.click(QStringLiteral("menuEntry_hysteria2"));
  settle(100);
  EXPECT_TRUE(scene.shows(QStringLiteral("protocolMenu")));
  scene.click(QStringLiteral("menuEntry_vless"));
  settle(100);
  EXPECT_FALSE(scene.shows(QStringLiteral("protocolMenu")));
}

TEST_F(HomeViewTest, TheTooltipOpensAfterThePointerRestsOnTheChip) {
  show(onSnapshot());
  hover(QStringLiteral("protocolChip"));
  settle(150);
  EXPECT_FALSE(scene.shows(QStringLiteral("chipTooltip")));
  settle(400);
  ASSERT_TRUE(scene.shows(QStringLiteral("chipTooltip")));
  EXPECT_EQ(textOf("chipTooltipText"), QString::fromStdString(text("compatModeDesc")));
  const QRectF tip = rectOf("chipTooltip");
  // Above the chip, at least 52 px from the window's sides.
  EXPECT_LE(tip.bottom(), rectOf("protocolChip").top());
  EXPECT_GE(tip.left(), 52);
  EXPECT_LE(tip.right(), 350 - 52);
  save("home-tooltip", "en", {.keepPointer = true});
  // The menu the chip opens would lie under it: the tooltip goes while the
  // menu is open.
  scene.click(QStringLiteral("chipArea"));
  settle();
  ASSERT_TRUE(scene.shows(QStringLiteral("protocolMenu")));
  EXPECT_FALSE(scene.shows(QStringLiteral("chipTooltip")));
  scene.click(QStringLiteral("chipArea"));
  settle();
  EXPECT_FALSE(scene.shows(QStringLiteral("protocolMenu")));
  // Without a tooltip text nothing opens.
  QTest::mouseMove(&scene.window(), QPoint(10, 10));
  show(offSnapshot());
  hover(QStringLiteral("protocolChip"));
  settle(500);
  EXPECT_FALSE(scene.shows(QStringLiteral("chipTooltip")));
}

TEST_F(HomeViewTest, TheChartDrawsTheHistory) {
  // Rising from 0 to 30, ending at 60.
  std::vector<double> history;
  for (int i = 0; i < 19; ++i) history.push_back(i * 30.0 / 18);
  history.push_back(60);
  show(withHistory(onSnapshot(), history, "60.0", "MB/s"));
  const QRectF chart = rectOf("trafficChart");
  EXPECT_EQ(chart.width(), 214);
  // Sample 9 (15 MiB/s) sits a quarter of the way up; the line there is the
  // gradient's middle, between cyan and green.
  const double x = chart.left() + 9 * chart.width() / 19;
  const double y = chart.top() + 32 - 15.0 / 60 * 32;
  EXPECT_TRUE(
      near(at(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))), QColor(0x0B, 0xB7, 0xAC), 24))
      << at(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))).name().toStdString();
  // The last point is on the top edge at the right: green.
  EXPECT_TRUE(near(at(static_cast<int>(chart.right()) - 1, static_cast<int>(chart.top()) + 1), QColor("#10B981"), 30))
      << at(static_cast<int>(chart.right()) - 1, static_cast<int>(chart.top()) + 1).name().toStdString();
  // Above the line, nothing: the card's white.
  EXPECT_TRUE(near(at(static_cast<int>(std::lround(x)), static_cast<int>(chart.top()) + 2), QColor("#FFFFFF"), 4));
  EXPECT_EQ(textOf("downloadNumber"), QStringLiteral("60.0"));
  EXPECT_EQ(textOf("downloadUnit"), QStringLiteral("MB/s"));
  save("home-chart");
}

// The card takes a sample a second, shown or not. A sample that changes
// nothing on the card (a flat line at zero) draws no frame; one that does
// draws one frame, chart included.
TEST_F(HomeViewTest, ASampleDrawsOneFrameWhenItChangesTheCardAndNoneOtherwise) {
  const std::vector<double> flat(20, 0.0);
  HomeSnapshot s = withHistory(onSnapshot(), flat, "0.0", "KB/s");
  show(s);
  QSignalSpy frames(&scene.window(), &QQuickWindow::frameSwapped);
  // At rest (the grab leaves a frame behind): a quiet spell with none.
  ASSERT_TRUE(QTest::qWaitFor([&] { return quietSpell(frames); }, 3000)) << "the screen is not at rest";

  s = withHistory(s, flat, "0.0", "KB/s");
  model->show(s);
  EXPECT_EQ(framesOfAChange(frames, 0), 0);

  // The chart alone, then the chart with rates of other widths (the rates'
  // neighbours move in the same frame).
  std::vector<double> rising(flat.begin() + 1, flat.end());
  rising.push_back(30);
  model->show(withHistory(s, rising, "0.0", "KB/s"));
  EXPECT_EQ(framesOfAChange(frames, 1), 1);
  rising.erase(rising.begin());
  rising.push_back(45);
  model->show(withHistory(s, rising, "45.0", "MB/s"));
  EXPECT_EQ(framesOfAChange(frames, 1), 1);
  EXPECT_EQ(textOf("downloadNumber"), QStringLiteral("45.0"));
}

TEST_F(HomeViewTest, TheCardsOverTheScreenInTheirOrder) {
  // The engine writes the reset time in the language shown (on the 24-hour
  // clock but in English): 5 March 2024, 14:07 UTC.
  const auto resetTime = [](const std::string& language) {
    return date_format::mediumDateTime(WallTime{std::chrono::seconds(1709647620)}, locale::parse(language), "UTC",
                                       language != "en");
  };
  struct Case {
    const char* state;
    std::function<void(HomeSnapshot&, const std::string& language)> arrange;
    const char* overlay;
    std::vector<const char*> buttons;
  };
  const std::vector<Case> cases = {
      {"home-card-disabled",
       [](HomeSnapshot& s, const std::string&) {
         s.block = {true, UiText::of("accountDisabledTitle"), UiText::of("accountDisabledMessage"), false};
       },
       "blockOverlay",
       {"okButton"}},
      {"home-card-expired",
       [](HomeSnapshot& s, const std::string&) {
         s.block = {true, std::nullopt, std::nullopt, true};
       },
       "blockOverlay",
       {"renewButton", "laterButton"}},
      {"home-card-quota",
       [&](HomeSnapshot& s, const std::string& language) {
         s.quotaVisible = true;
         s.quotaResetText = resetTime(language);
       },
       "quotaOverlay",
       {"okButton"}},
      {"home-card-device-limit",
       [](HomeSnapshot& s, const std::string&) {
         s.deviceLimit = UiText::of("deviceLimitExceededN", {{"limit", 3}});
       },
       "deviceLimitOverlay",
       {"understoodButton"}},
      {"home-update",
       [](HomeSnapshot& s, const std::string&) {
         s.update = HomeSnapshot::UpdateOffer{"2.4.0", false};
       },
       "updateOverlay",
       {"notNowButton"}},
  };
  for (const auto& c : cases) {
    const auto arranged = [&](const std::string& language) {
      HomeSnapshot s = offSnapshot();
      c.arrange(s, language);
      return s;
    };
    show(arranged("en"));
    EXPECT_TRUE(scene.shows(QString::fromLatin1(c.overlay))) << c.state;
    for (const char* button : c.buttons) {
      EXPECT_TRUE(showsWithin(scene.item(QString::fromLatin1(c.overlay)), QString::fromLatin1(button)))
          << c.state << " " << button;
    }
    // The screen beneath is dimmed: its white ground at about half, beside
    // the notice card.
    const QColor dimmed = at(kCardX + 6, kCardY + 180);
    EXPECT_NEAR(dimmed.red(), 128, 8) << c.state;
    EXPECT_NEAR(dimmed.alpha(), 255, 2) << c.state;
    save(c.state, "en", {.relocalize = [&](const std::string& language) { model->show(arranged(language)); }});
    // The longest texts, to be read for cuts, as a fresh screen in each.
    for (const char* language : {"de", "fr", "ru"}) {
      apply(language);
      show(arranged(language));
      if (c.overlay == std::string("quotaOverlay")) {
        auto* message =
            scene.item(QStringLiteral("quotaOverlay")).findChild<QQuickItem*>(QStringLiteral("noticeMessage"));
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(message->property("text").toString().contains(QString::fromStdString(resetTime(language))))
            << language;
      }
      save(c.state, language, {.walk = false});
    }
    apply("en");
  }
  // Over each other in the list's order, each drawn over the one before:
  // the update card lowest, then the device limit, the block notice and
  // the traffic quota on top.
  HomeSnapshot all = offSnapshot();
  all.update = HomeSnapshot::UpdateOffer{"2.4.0", true};
  all.deviceLimit = UiText::of("errorDeviceLimitReached");
  all.block = {true, std::nullopt, std::nullopt, true};
  all.quotaVisible = true;
  show(all);
  const std::vector<QString> order{QStringLiteral("updateOverlay"), QStringLiteral("deviceLimitOverlay"),
                                   QStringLiteral("blockOverlay"), QStringLiteral("quotaOverlay")};
  for (const QString& name : order) {
    EXPECT_TRUE(scene.shows(name)) << name.toStdString();
    // Each covers the same place: the one on top hides the others whole.
    EXPECT_EQ(rectOf(name), rectOf(order.front())) << name.toStdString();
  }
  EXPECT_GT(scene.item(QStringLiteral("updateOverlay")).mapToScene({0, 0}).y(), -1);
  EXPECT_FALSE(scene.shows(QStringLiteral("notNowButton")));
  const auto& host = scene.item(QStringLiteral("updateOverlay")).parentItem()->childItems();
  EXPECT_EQ(host.back()->objectName(), QStringLiteral("quotaOverlay"));
  EXPECT_EQ(host.front()->objectName(), QStringLiteral("updateOverlay"));
  // Painted in the host's child order (equal z): the list's order.
  std::vector<QString> painted;
  for (QQuickItem* child : host) {
    EXPECT_EQ(child->z(), host.front()->z()) << child->objectName().toStdString();
    if (std::find(order.begin(), order.end(), child->objectName()) != order.end()) painted.push_back(child->objectName());
  }
  EXPECT_EQ(painted, order);
}

TEST_F(HomeViewTest, TheRemainingTimeTurnsRedWhenExpired) {
  HomeSnapshot s = offSnapshot();
  s.expired = true;
  s.remaining = UiText::of("expired");
  show(s);
  EXPECT_EQ(textOf("remainingText"), QString::fromStdString(text("expired")));
  EXPECT_EQ(scene.item(QStringLiteral("remainingText")).property("color").value<QColor>(), QColor("#F44336"));
  EXPECT_EQ(scene.item(QStringLiteral("remainingGlyph")).property("text").toString(), QStringLiteral("\uF5D6"));
  show(offSnapshot());
  EXPECT_EQ(scene.item(QStringLiteral("remainingText")).property("color").value<QColor>(), QColor("#94A3B8"));
}

}  // namespace
}  // namespace home_view_uitest
}  // namespace talpex
