// The screenshot writer refuses blank images: one colour, or a screen card
// with (almost) nothing drawn in it, its own border, corners and shadow not
// counting.
#include "testing/ui/screenshot_writer.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <stdexcept>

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
  EXPECT_THROW(screenshot_writer::save(filled(Qt::white), "en", "blank"), std::runtime_error);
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

}  // namespace
}  // namespace screenshot_writer_uitest
}  // namespace talpex::testkit
