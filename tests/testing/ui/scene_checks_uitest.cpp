// What the harness finds wrong in a drawn frame: a text in a format other
// than plain, paint outside the screen card, a cut text, a busy ring with
// nothing drawn; and what it leaves alone (hidden items, light shadows and
// dim layers, a text marked as one that may be cut, a ring out of sight).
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

TEST(SceneChecksTest, EachFaultAndWhatIsNotOne) {
  struct Case {
    const char* what;
    std::string qml;
    std::vector<Kind> kinds;
  };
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
  for (const Case& c : cases) {
    EXPECT_EQ(kindsIn(c.qml), c.kinds) << c.what;
  }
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
  struct Case {
    const char* what;
    std::string qml;
    std::vector<Kind> kinds;
  };
  const std::vector<Case> cases = {
      {"each label fitted alone", row("", ""), {Kind::mixedLabelSizes}},
      {"the row's smallest fit for both", row(shared, shared), {}},
      {"a hidden neighbour", row("visible: false", ""), {}},
      {"labels of fixed sizes (the design's own)",
       R"(Row { x: 60; y: 200; PlainTextButton { width: 100; text: "Later" }
                OutlinedButton { text: "Retry" } })",
       {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kindsIn(c.qml), c.kinds) << c.what;
  }
}

}  // namespace
}  // namespace scene_checks_uitest
}  // namespace talpex::testkit
