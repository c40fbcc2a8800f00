// The card shadow drawn from a shared nine-patch: the same pixels as the
// shadow rendered whole, and one image for every item of a shape.
#include "app/ui/qt/shadow_tiles.h"

#include <gtest/gtest.h>

#include <QQuickItem>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/ui/ui_app.h"
#include "testing/ui/ui_scene.h"

namespace talpex {
namespace card_shadow_uitest {
namespace {

using shadow_tiles::Shape;

// The largest difference in alpha between the scene's pixels under the item
// and the shadow rendered whole at the item's size.
int largestAlphaGap(const QImage& scene, QPoint at, const QImage& whole) {
  int gap = 0;
  for (int y = 0; y < whole.height(); ++y) {
    for (int x = 0; x < whole.width(); ++x) {
      gap = std::max(gap, std::abs(qAlpha(scene.pixel(at.x() + x, at.y() + y)) - qAlpha(whole.pixel(x, y))));
    }
  }
  return gap;
}

TEST(CardShadow, DrawsTheSamePixelsAsTheShadowRenderedWhole) {
  testkit::UiApp::instance();
  struct Row {
    const char* what;
    QRect item;
    Shape shape;
  };
  // The screen card's and a notice card's shadows (stretched both ways), the
  // power toggle's pill (too low to stretch upwards) and its knob (too small
  // to stretch at all), in colours strong enough to tell.
  const std::vector<Row> rows = {
      {"screen card", QRect(4, 4, 318, 408), {24, 24, QColor(0, 0, 0, 128), 1}},
      {"notice card", QRect(20, 30, 272, 180), {16, 16, QColor(0, 0, 0, 200), 1}},
      {"pill", QRect(40, 250, 172, 80), {28, 12, QColor(33, 211, 238, 255), 1}},
      {"knob", QRect(250, 250, 52, 52), {22, 4, QColor(0, 0, 0, 255), 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testkit::UiScene scene;
    scene.load(QStringLiteral("import QtQuick\nimport Talpex.Ui\n"
                              "Item { CardShadow { x: %1; y: %2; width: %3; height: %4; radius: %5; blur: %6;"
                              " color: \"%7\" } }\n")
                   .arg(row.item.x())
                   .arg(row.item.y())
                   .arg(row.item.width())
                   .arg(row.item.height())
                   .arg(row.shape.radius)
                   .arg(row.shape.blur)
                   .arg(row.shape.color.name(QColor::HexArgb)));
    const QImage whole = shadow_tiles::render(row.item.size(), row.shape);
    // The scene's pixels come back from two grabs, a level or two off.
    EXPECT_LE(largestAlphaGap(scene.grab(), row.item.topLeft(), whole), 2);
  }
}

// One shown shadow through sizes whose tiles differ in kind (one piece, a
// row of three, nine) and back, and along one tile: every frame draws the
// shadow of its size, where the item is.
TEST(CardShadow, AShownShadowFollowsItsSizeThroughTilesOfEveryKind) {
  testkit::UiApp::instance();
  const Shape shape{22, 8, QColor(0, 0, 0, 255), 1};
  testkit::UiScene scene;
  scene.load(QStringLiteral("import QtQuick\nimport Talpex.Ui\n"
                            "Item { CardShadow { objectName: \"shadow\"; x: 10; y: 10; width: 52; height: 52;"
                            " radius: 22; blur: 8; color: \"#ff000000\" } }\n"));
  QQuickItem& shadow = scene.item(QStringLiteral("shadow"));
  for (const QSize size : {QSize(52, 52), QSize(172, 60), QSize(300, 380), QSize(52, 52), QSize(300, 380), QSize(260, 300)}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    shadow.setSize(size);
    EXPECT_LE(largestAlphaGap(scene.grab(), QPoint(10, 10), shadow_tiles::render(size, shape)), 2);
  }
}

TEST(CardShadow, ItemsOfOneShapeShareOneTile) {
  const Shape card{16, 16, QColor(0, 0, 0, 26), 1};
  const auto small = shadow_tiles::tile(QSize(272, 180), card);
  const auto large = shadow_tiles::tile(QSize(400, 900), card);
  EXPECT_TRUE(small.stretchesX && small.stretchesY);
  EXPECT_EQ(small.image.cacheKey(), large.image.cacheKey());
  EXPECT_EQ(small.image.size(), QSize(2 * small.corner + 1, 2 * small.corner + 1));
  // Another colour or scale is another tile.
  EXPECT_NE(shadow_tiles::tile(QSize(272, 180), {16, 16, QColor(0, 0, 0, 27), 1}).image.cacheKey(),
            small.image.cacheKey());
  EXPECT_EQ(shadow_tiles::tile(QSize(544, 360), {16, 16, QColor(0, 0, 0, 26), 2}).image.width(),
            2 * shadow_tiles::cornerPixels({16, 16, QColor(0, 0, 0, 26), 2}) + 1);
  // Along an axis too short to stretch, the tile is the item's own length.
  const auto pill = shadow_tiles::tile(QSize(172, 80), {28, 12, QColor(33, 211, 238, 89), 1});
  EXPECT_TRUE(pill.stretchesX);
  EXPECT_FALSE(pill.stretchesY);
  EXPECT_EQ(pill.image.height(), 80);
}

}  // namespace
}  // namespace card_shadow_uitest
}  // namespace talpex
