// What the harness finds wrong in a drawn frame: a text in a format other
// than plain, paint outside the screen card, a cut text, a busy ring with
// nothing drawn, a line cut by its view, a view that hides what it holds
// with no sign, a view of one text showing fewer whole lines than its
// floor, a name cut before its number; and what it leaves alone (hidden
// items, light shadows and dim layers, a text marked as one that may be
// cut, a ring out of sight, whole lines under a scroll bar, a list's row
// in part, a cut that keeps the number).
#include "testing/ui/scene_checks.h"

#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QTest>

#include <string>
#include <vector>

#include "testing/ui/screenshot_writer.h"
#include "testing/ui/ui_scene.h"

namespace talpex::testkit {
namespace scene_checks_uitest {
namespace {

using Kind = scene_checks::Fault::Kind;

std::vector<Kind> kindsIn(const std::string& inside) {
  UiScene scene;
  scene.load(QStringLiteral("import QtQuick\nimport QtQuick.Controls.Basic\nimport Talpex.Ui\n"
                            "Item { width: 350; height: 440\n ScreenShell {}\n%1\n}\n")
                 .arg(QString::fromStdString(inside)));
  // A canvas paints after its first frame.
  scene.grab();
  QTest::qWait(150);
  std::vector<Kind> kinds;
  for (const auto& fault :
       scene_checks::faults(scene.window(), scene.render(scene_checks::kProbeGround), screenshot_writer::kFrameCard)) {
    kinds.push_back(fault.kind);
  }
  return kinds;
}

// A scene and the faults it must show, none for a scene that is sound.
struct Case {
  const char* what;
  std::string qml;
  std::vector<Kind> kinds;
};

void expectEach(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(kindsIn(c.qml), c.kinds) << c.what;
  }
}

TEST(SceneChecksTest, EachFaultAndWhatIsNotOne) {
  const std::vector<Case> cases = {
      {"a plain card", R"(Text { x: 60; y: 60; textFormat: Text.PlainText; text: "<b>x</b>" })", {}},
      {"rich text", R"(Text { x: 60; y: 60; textFormat: Text.RichText; text: "<b>x</b>" })", {Kind::notPlain}},
      {"Qt's guess", R"(Text { x: 60; y: 60; text: "x" })", {Kind::notPlain}},
      {"a hidden rich text", R"(Text { visible: false; textFormat: Text.RichText; text: "x" })", {}},
      {"a faded rich text", R"(Text { opacity: 0; textFormat: Text.RichText; text: "x" })", {}},
      {"a box above the card",
       R"(Rectangle { x: 100; y: 20; width: 60; height: 30; color: "#10B981" })",
       {Kind::outsideCard}},
      {"a box in the card's rounded corner",
       R"(Rectangle { x: 40; y: 40; width: 8; height: 8; color: "#10B981" })",
       {Kind::outsideCard}},
      {"a dim layer of 30 % over the margin", R"(Rectangle { width: 350; height: 440; color: "#4D000000" })", {}},
      {"a dim layer of 60 % over the margin",
       R"(Rectangle { width: 350; height: 440; color: "#99000000" })",
       {Kind::outsideCard}},
      {"a cut text",
       R"(Text { x: 60; y: 60; width: 40; textFormat: Text.PlainText
                 elide: Text.ElideRight; text: "a long long text" })",
       {Kind::cut}},
      {"a text that may be cut",
       R"(Text { property bool cutWithEllipsis: true; x: 60; y: 60; width: 40; textFormat: Text.PlainText
                 elide: Text.ElideRight; text: "a long long text" })",
       {}},
      {"a ring that draws", R"(Spinner { x: 160; y: 200; width: 28; height: 28 })", {}},
      {"a ring with nothing drawn",
       R"(Spinner { x: 160; y: 200; width: 28; height: 28; color: "transparent" })",
       {Kind::ringNotDrawn}},
      {"an empty ring out of sight",
       R"(Item { x: 160; y: 200; width: 28; height: 0; clip: true
                 Spinner { width: 28; height: 28; color: "transparent" } })",
       {}},
      {"a running indicator with nothing drawn",
       R"(BusyIndicator { x: 160; y: 200; running: true; contentItem: Item {} })",
       {Kind::ringNotDrawn}},
  };
  expectEach(cases);
}

// A view 200 px wide at (60, 60) over five lines of 20 px: a Flickable or
// a clipping Item, `height` px high, holding what else is given.
std::string linesIn(const char* view, int height, const char* more = "") {
  const bool flickable = std::string(view) == "Flickable";
  return QStringLiteral(R"(%1 { x: 60; y: 60; width: 200; height: %2; clip: true; %3
      %4
      Text { id: t; width: 200; textFormat: Text.PlainText; wrapMode: Text.Wrap
             lineHeightMode: Text.FixedHeight; lineHeight: 20; text: "one\ntwo\nthree\nfour\nfive" } })")
      .arg(QString::fromLatin1(view))
      .arg(height)
      .arg(flickable ? QStringLiteral("contentHeight: t.height") : QString())
      .arg(QString::fromLatin1(more))
      .toStdString();
}

// A page of five one-line rows of 20 px, in a Flickable `height` px high.
std::string pageIn(int height) {
  return QStringLiteral(R"(Flickable { x: 60; y: 60; width: 200; height: %1; clip: true; contentHeight: c.height
      Column { id: c; Repeater { model: 5
          Text { width: 200; height: 20; textFormat: Text.PlainText; text: "row " + index } } } })")
      .arg(height)
      .toStdString();
}

// Rows of 40 px, 8 px apart, in a list `height` px high.
std::string rowsIn(int rows, int height, const char* more = "") {
  return QStringLiteral(R"(ListView { x: 60; y: 60; width: 200; height: %2; clip: true; spacing: 8; model: %1
      %3
      delegate: Rectangle { width: 200; height: 40; color: "#EEF2FF"
          Text { anchors.centerIn: parent; textFormat: Text.PlainText; text: "row " + index } } })")
      .arg(rows)
      .arg(height)
      .arg(QString::fromLatin1(more))
      .toStdString();
}

const char* const kBarAlwaysOn = "ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }";
const char* const kBarWhileMoved = "ScrollBar.vertical: ScrollBar {}";

TEST(SceneChecksTest, ALineCutByItsViewAndAViewThatHidesWhatItHolds) {
  const std::vector<Case> cases = {
      {"all five lines in their view", linesIn("Flickable", 100), {}},
      {"three whole lines under a scroll bar", linesIn("Flickable", 60, kBarAlwaysOn), {}},
      {"a line cut in half under a scroll bar", linesIn("Flickable", 70, kBarAlwaysOn), {Kind::cutByView}},
      {"three whole lines and no sign of the rest", linesIn("Flickable", 60), {Kind::hiddenOverflow}},
      {"a scroll bar shown only while moved", linesIn("Flickable", 60, kBarWhileMoved), {Kind::hiddenOverflow}},
      {"scrolled by two whole lines",
       linesIn("Flickable", 60, "contentY: 40; ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }"),
       {}},
      {"scrolled by a line and a half",
       linesIn("Flickable", 60, "contentY: 30; ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }"),
       {Kind::cutByView}},
      {"a line cut by a plain clipping item", linesIn("Item", 50), {Kind::cutByView}},
      {"a text cut at its side",
       R"(Item { x: 60; y: 60; width: 30; height: 40; clip: true
                 Text { textFormat: Text.PlainText; text: "a long long text" } })",
       {Kind::cutByView}},
      {"a text out of its view's sight",
       R"(Item { x: 60; y: 60; width: 100; height: 40; clip: true
                 Text { y: 50; textFormat: Text.PlainText; text: "below" } })",
       {}},
      {"a one-line text cut across by a clipping item",
       R"(Item { x: 60; y: 60; width: 200; height: 8; clip: true; Text { textFormat: Text.PlainText; text: "x" } })",
       {Kind::cutByView}},
      {"a page whose next row shows in part", pageIn(50), {}},
      {"a page that ends between two rows", pageIn(40), {Kind::hiddenOverflow}},
      {"a list that fits", rowsIn(3, 140), {}},
      {"a list whose last row shows in part", rowsIn(4, 160), {}},
      {"a list that ends between two rows", rowsIn(4, 140), {Kind::hiddenOverflow}},
      {"a list whose next row shows a sliver", rowsIn(4, 146), {Kind::hiddenOverflow}},
      {"a list that ends between two rows, its scroll bar in sight", rowsIn(4, 140, kBarAlwaysOn), {}},
      {"a long list past the rows it makes", rowsIn(200, 140, kBarWhileMoved), {Kind::hiddenOverflow}},
  };
  expectEach(cases);
}

TEST(SceneChecksTest, AViewOfOneTextShowsItsFloorOfWholeLines) {
  const std::string floorOne = std::string("readonly property int floorLines: 1; ") + kBarAlwaysOn;
  const std::string floorThree = std::string("readonly property int floorLines: 3; ") + kBarAlwaysOn;
  const std::vector<Case> cases = {
      {"one whole line, two the floor", linesIn("Flickable", 20, kBarAlwaysOn), {Kind::tooFewLines}},
      {"a line and most of another", linesIn("Flickable", 38, kBarAlwaysOn), {Kind::tooFewLines, Kind::cutByView}},
      {"two whole lines", linesIn("Flickable", 40, kBarAlwaysOn), {}},
      {"one whole line where one is the floor", linesIn("Flickable", 20, floorOne.c_str()), {}},
      {"two whole lines where three are the floor", linesIn("Flickable", 40, floorThree.c_str()), {Kind::tooFewLines}},
      {"a floor above all the text's lines, all of them shown",
       linesIn("Flickable", 100, "readonly property int floorLines: 8"),
       {}},
      {"a page of rows, no text the most of it", pageIn(50), {}},
  };
  expectEach(cases);
}

TEST(SceneChecksTest, ANameCutWithAnEllipsisKeepsTheNumberAtItsEnd) {
  // A name that may be cut, 80 px wide; `more` sets what else it holds.
  const auto name = [](const std::string& text, const std::string& more = "") {
    return R"(Text { property bool cutWithEllipsis: true; x: 60; y: 60; width: 80; textFormat: Text.PlainText
                     maximumLineCount: 1; text: ")" +
           text + "\"; " + more + " }";
  };
  const std::string whole = R"(property string wholeText: "Deutschland - Frankfurt 1")";
  const std::vector<Case> cases = {
      {"cut at its end", name("Deutschland - Frankfurt 1", "elide: Text.ElideRight"), {Kind::numberCut}},
      {"cut in its middle", name("Deutschland - Frankfurt 1", "elide: Text.ElideMiddle"), {}},
      {"whole", name("Frankfurt 1", "elide: Text.ElideRight"), {}},
      {"a shortened form with the number", name("Deu\u2026 - Frankfurt 1", whole), {}},
      {"a shortened form without it", name("Deutschland - Fra\u2026", whole), {Kind::numberCut}},
      {"a cut name that ends in no number", name("Deutschland - Frankfurt", "elide: Text.ElideRight"), {}},
      {"a number glued to the word is no count", name("Deutschland - Frankfurt1", "elide: Text.ElideRight"), {}},
  };
  expectEach(cases);
}

TEST(SceneChecksTest, ButtonsSideBySideShareTheSizeTheirLabelsFitAt) {
  // A word too wide for its button at 16 px beside one that fits.
  const auto row = [](const std::string& later, const std::string& now) {
    return R"(Row { x: 60; y: 200; spacing: 8
                PlainTextButton { id: a; width: 110; height: 40; fitLabel: true; fitLines: 2; text: "Later"; )" +
           later + R"( }
                PrimaryButton { id: b; width: 110; height: 40; fitLabel: true; fitLines: 2
                                text: "Herunterladen"; )" +
           now + " } }";
  };
  const std::string shared = "labelCap: Math.min(a.labelFit, b.labelFit)";
  const std::vector<Case> cases = {
      {"each label fitted alone", row("", ""), {Kind::mixedLabelSizes}},
      {"the row's smallest fit for both", row(shared, shared), {}},
      {"a hidden neighbour", row("visible: false", ""), {}},
      {"labels of fixed sizes (the design's own)",
       R"(Row { x: 60; y: 200; PlainTextButton { width: 100; text: "Later" }
                OutlinedButton { text: "Retry" } })",
       {}},
  };
  expectEach(cases);
}

}  // namespace
}  // namespace scene_checks_uitest
}  // namespace talpex::testkit
