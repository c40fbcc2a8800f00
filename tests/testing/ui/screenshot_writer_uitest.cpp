// The screenshot writer refuses blank images: one colour, or a screen card
// with (almost) nothing drawn in it, its own border, corners and shadow not
// counting. It checks a state in every language, switched in place, and
// fails the test for what it finds there without stopping it; the pointer
// leaves the window first unless the shot keeps it.
#include "testing/ui/screenshot_writer.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QTest>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/l10n/locale.h"
#include "app/ui/qt/ui_context.h"
#include "testing/ui/ui_app.h"
#include "testing/ui/ui_scene.h"

namespace talpex::testkit {
namespace screenshot_writer_uitest {
namespace {

using screenshot_writer::blankReason;

QImage filled(QColor colour) {
  QImage image(350, 440, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

TEST(ScreenshotWriterTest, OneColourIsBlank) {
  EXPECT_EQ(blankReason(QImage()), "no image");
  EXPECT_EQ(blankReason(filled(Qt::transparent)), "the whole image is one colour");
  EXPECT_EQ(blankReason(filled(QColor("#10B981"))), "the whole image is one colour");
}

TEST(ScreenshotWriterTest, AnEmptyCardIsBlankAndOnePercentDrawnIsNot) {
  UiScene empty;
  empty.load(QStringLiteral("import Talpex.Ui\nScreenShell {}\n"));
  EXPECT_EQ(blankReason(empty.grab()), "fewer than 1 % of the card's pixels are off white");

  // The card's inside is 254 x 344 pixels: 1 % of them is 874.
  QImage image = empty.grab();
  {
    QPainter p(&image);
    p.fillRect(QRect(48, 48, 254, 3), QColor("#64748B"));  // 762 pixels
  }
  EXPECT_NE(blankReason(image), "");
  {
    QPainter p(&image);
    p.fillRect(QRect(48, 51, 254, 1), QColor("#64748B"));  // 1016 pixels in all
  }
  EXPECT_EQ(blankReason(image), "");

  UiScene header;
  header.load(QStringLiteral("import Talpex.Ui\nScreenShell { PlatformHeader { title: \"T\" } }\n"));
  EXPECT_EQ(blankReason(header.grab()), "");
}

const QString kShell = QStringLiteral(
    "import QtQuick\nimport Talpex.Ui\nScreenShell { PlatformHeader { title: Texts.text(\"settings\") }\n%1 }\n");

TEST(ScreenshotWriterTest, TheWalkGoesThroughTheOtherLanguagesAndBack) {
  UiScene scene;
  scene.load(kShell.arg(QString()));
  const QString english = scene.item(QStringLiteral("headerTitle")).property("text").toString();
  UiApp::instance().context().applyLocale(locale::parse("de"));
  ASSERT_NE(scene.item(QStringLiteral("headerTitle")).property("text").toString(), english);
  const QString own = scene.item(QStringLiteral("headerTitle")).property("text").toString();

  struct Case {
    const char* what;
    bool walk;
    std::vector<std::string> also;
    std::vector<std::string> visited;
  };
  // The others in the application's order, then back to its own.
  std::vector<std::string> walk;
  for (const std::string& l : screenshot_writer::languages()) {
    if (l != "de") walk.push_back(l);
  }
  walk.push_back("de");
  const std::vector<Case> cases = {
      {"a walk", true, {}, walk},
      {"its own language and the pictured ones", false, {"ru"}, {"ru", "de"}},
      {"its own language", false, {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> visited;
    std::vector<QString> titles;
    screenshot_writer::save(scene, "de", "harness-walk",
                            {.also = c.also, .walk = c.walk, .relocalize = [&](const std::string& language) {
                               visited.push_back(language);
                               titles.push_back(scene.item(QStringLiteral("headerTitle")).property("text").toString());
                             }});
    EXPECT_EQ(visited, c.visited) << c.what;
    // The texts followed each language, and the scene is back in its own.
    if (!titles.empty()) {
      EXPECT_NE(titles.front(), own) << c.what;
    }
    EXPECT_EQ(scene.item(QStringLiteral("headerTitle")).property("text").toString(), own) << c.what;
  }
  UiApp::instance().context().applyLocale(locale::parse("en"));
}

// A picture shows no hover the test's pointer left behind, unless the shot
// is of what the pointer rests on.
TEST(ScreenshotWriterTest, ThePointerLeavesTheWindowUnlessTheShotKeepsIt) {
  UiScene scene;
  scene.load(kShell.arg(QStringLiteral(
      "Rectangle { objectName: \"row\"; x: 60; y: 120; width: 200; height: 40\n"
      " color: area.containsMouse ? \"#E8F0FE\" : \"#FFFFFF\"\n"
      " MouseArea { id: area; objectName: \"rowArea\"; anchors.fill: parent; hoverEnabled: true } }")));
  const QQuickItem& area = scene.item(QStringLiteral("rowArea"));
  QTest::mouseMove(&scene.window(), scene.centreOf(QStringLiteral("row")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return area.property("containsMouse").toBool(); }));
  // Kept first: a move to where the pointer already is would be dropped.
  for (const bool keep : {true, false}) {
    std::vector<bool> hovered;
    screenshot_writer::save(scene, "en", "harness-pointer",
                            {.also = {"ru"}, .walk = false, .keepPointer = keep, .relocalize = [&](const std::string&) {
                               hovered.push_back(area.property("containsMouse").toBool());
                             }});
    // In the language pictured, and back in the scene's own.
    EXPECT_EQ(hovered, (std::vector<bool>{keep, keep})) << keep;
  }
}

// EXPECT_NONFATAL_FAILURE takes no local names.
UiScene* faulty = nullptr;

TEST(ScreenshotWriterTest, AFaultInAnyLanguageFailsTheTestWhichGoesOn) {
  UiScene scene;
  scene.load(kShell.arg(QStringLiteral("Text { objectName: \"guessed\"; x: 60; y: 120; text: \"x\" }")));
  faulty = &scene;
  EXPECT_NONFATAL_FAILURE(screenshot_writer::save(*faulty, "en", "harness-fault"),
                          "screen en/harness-fault as a person sees it:\n  en: guessed");
  EXPECT_NONFATAL_FAILURE(screenshot_writer::save(*faulty, "en", "harness-fault"), "zh_TW: guessed");
  faulty = nullptr;
}

TEST(ScreenshotWriterTest, ABlankPictureIsRefused) {
  UiScene scene;
  scene.load(QStringLiteral("import QtQuick\nItem { width: 350; height: 440 }\n"));
  EXPECT_THROW(screenshot_writer::save(scene, "en", "harness-blank"), std::runtime_error);
}

}  // namespace
}  // namespace screenshot_writer_uitest
}  // namespace talpex::testkit
