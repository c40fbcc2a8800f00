/*
 * Fits a real QQuickWindow through WindowFrame, with and without a compositor, and reads size,
 * limits, mask and colour back from the window. The full size holds the card plus a 40-pixel
 * margin on every side, so 350x440 leaves a card of 270x360. That margin is dropped only when the
 * window is transparent and nothing composites it.
 */
#include "runner/window_frame.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QQuickWindow>

#include "testing/ui/ui_app.h"

namespace talpex {
namespace window_frame_uitest {
namespace {

class WindowFrameTest : public ::testing::Test {
 protected:
  WindowFrameTest() {
    testkit::UiApp::instance();
    window = std::make_unique<QQuickWindow>();
    // Neither the full size nor the card's, so a fit that did nothing would show.
    window->setGeometry(100, 100, 1280, 720);
    window->create();
  }

  std::unique_ptr<QQuickWindow> window;
};

TEST_F(WindowFrameTest, TheWindowKeepsTheLibrarysSizeOrTheCardsWithoutACompositor) {
  struct Case {
    const char* name;
    bool composited;
    bool transparent;
    QSize size;
    bool cut;
    QColor colour;
  };
  const std::vector<Case> cases{
      {"composited", true, true, {350, 440}, false, Qt::transparent},
      {"no compositor: the card alone, white under its corners", false, true, {270, 360}, true, Qt::white},
      // An opaque window has no margin to drop.
      {"opaque without a compositor", false, false, {350, 440}, false, Qt::red},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one window, so red wipes out the colour the case before left. Where red is
    // also the expected colour, it shows that the frame did not touch it.
    window->setColor(Qt::red);
    WindowFrame frame(*window, c.composited);
    frame.fit(QSize(350, 440), c.transparent);
    EXPECT_EQ(window->size(), c.size);
    EXPECT_EQ(window->minimumSize(), c.size);
    EXPECT_EQ(window->maximumSize(), c.size);
    EXPECT_EQ(window->color(), c.colour);
    const QRegion shape = window->mask();
    EXPECT_EQ(shape.isEmpty(), !c.cut);
    if (c.cut) {
      // The card's rounded corners are cut; its edges and middle are not.
      EXPECT_FALSE(shape.contains(QPoint(1, 1)));
      // One pixel in from the bottom right corner, as the card's last pixel is (269, 359).
      EXPECT_FALSE(shape.contains(QPoint(268, 358)));
      EXPECT_TRUE(shape.contains(QPoint(135, 0)));
      EXPECT_TRUE(shape.contains(QPoint(0, 180)));
      EXPECT_TRUE(shape.contains(QPoint(135, 180)));
    }
  }
}

TEST_F(WindowFrameTest, TheWindowFollowsTheCompositorWithTheCardInPlace) {
  WindowFrame frame(*window, true);
  frame.fit(QSize(350, 440), true);
  window->setPosition(400, 300);

  // The margin goes but the card stays where it was on the screen: 400 + 40 = 440 and 300 + 40 =
  // 340.
  frame.setComposited(false);
  EXPECT_EQ(window->geometry(), QRect(440, 340, 270, 360));
  EXPECT_EQ(window->maximumSize(), QSize(270, 360));
  EXPECT_FALSE(window->mask().isEmpty());
  EXPECT_EQ(window->color(), QColor(Qt::white));
  frame.setComposited(false);  // no change, no move
  EXPECT_EQ(window->position(), QPoint(440, 340));

  // The way back takes the same 40 pixels off again, so switching to and fro does not make the
  // window drift.
  frame.setComposited(true);
  EXPECT_EQ(window->geometry(), QRect(400, 300, 350, 440));
  EXPECT_EQ(window->minimumSize(), QSize(350, 440));
  EXPECT_TRUE(window->mask().isEmpty());
  EXPECT_EQ(window->color(), QColor(Qt::transparent));
}

TEST_F(WindowFrameTest, BeforeTheLibraryGivesASizeTheCompositorOnlyIsNoted) {
  WindowFrame frame(*window, true);
  frame.setComposited(false);
  EXPECT_EQ(window->geometry(), QRect(100, 100, 1280, 720));
  // The size given later is fitted to the desktop as it is then.
  frame.fit(QSize(350, 440), true);
  EXPECT_EQ(window->size(), QSize(270, 360));
}

}  // namespace
}  // namespace window_frame_uitest
}  // namespace talpex
