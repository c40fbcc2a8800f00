// The desktop program on desktops as people have them, under a window
// manager (openbox): without a tray host and with one that comes later,
// without a compositor and with one (xcompmgr) that comes and goes. The
// screen's pixels around the window are written as screenshots
// (x11_no_compositor, x11_compositor).

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <QColor>
#include <QImage>
#include <QRect>

#include "testing/ui/screenshot_writer.h"
#include "tests/runner/program_fixture.h"

namespace talpex::runnertest {
namespace desktop_uitest {
namespace {

using namespace std::chrono_literals;

// The desktop's colour: light, so that a dark band would show.
constexpr QRgb kDesk = 0xffc8d2dc;
// The screen card and the frame's transparent margin around it.
constexpr QSize kCard{270, 360};
constexpr int kMargin = 40;

bool near(QRgb a, QRgb b, int tolerance = 2) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

class DesktopTest : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    if (IsSkipped()) return;
    x->setBackground(kDesk);
    x->startWindowManager();
  }
  bool logged(const std::string& line) const { return log("program").find(line) != std::string::npos; }
  // The window manager keeps the window's size whatever a drag asks. A move
  // asked after the resize is answered after it: once the window has moved,
  // the resize has had its answer. The window then goes back to its place.
  void expectResizeRefused(const std::string& window, QSize size) {
    const QRect before = x->geometry(window);
    ASSERT_EQ(before.size(), size);
    x->requestResize(window, QSize(600, 600));
    const QPoint moved = before.topLeft() + QPoint(10, 10);
    x->requestMove(window, moved);
    ASSERT_TRUE(eventually([&] { return x->geometry(window).topLeft() == moved; })) << log("program");
    EXPECT_EQ(x->geometry(window).size(), size);
    x->requestMove(window, before.topLeft());
    ASSERT_TRUE(eventually([&] { return x->geometry(window) == before; }));
  }
};

TEST_F(DesktopTest, WithoutATrayHostCloseIconifiesTheWindowUntilATrayHostComes) {
  // The desktop's own renderer (OpenGL on the virtual display), as a user's start has it.
  env.unset("QT_QUICK_BACKEND");
  auto program = start("program");
  const std::string window = waitForWindow(*program);
  ASSERT_FALSE(window.empty()) << log("program");
  EXPECT_TRUE(logged("runner: no tray"));
  EXPECT_EQ(x->windowState(window), "normal");

  // Nothing but the taskbar could bring a hidden window back: it goes there.
  x->requestClose(window);
  EXPECT_TRUE(eventually([&] { return x->windowState(window) == "iconic"; })) << x->windowState(window);
  EXPECT_TRUE(program->running());
  startSecond();
  EXPECT_TRUE(eventually([&] { return x->windowState(window) == "normal" && visible(*program); }));

  // A tray host that comes later takes the closed window again.
  x->startTrayHost();
  ASSERT_TRUE(eventually([&] { return logged("runner: tray available"); })) << log("program");
  x->requestClose(window);
  EXPECT_TRUE(eventually([&] { return !visible(*program); }));
  EXPECT_NE(x->windowState(window), "iconic");
  EXPECT_TRUE(program->running());
  // Hidden in the tray, it comes back for a second start too.
  startSecond();
  EXPECT_TRUE(eventually([&] { return x->windowState(window) == "normal" && visible(*program); }))
      << x->windowState(window);

  // Shown three times, its frames swapped on a render thread: the first one is told once.
  const std::string all = log("program");
  std::size_t frames = 0;
  for (auto at = all.find("runner: first frame"); at != std::string::npos; at = all.find("runner: first frame", at + 1))
    ++frames;
  EXPECT_EQ(frames, 1u) << all;
  program->stop();
}

// The window names the menu entry it belongs to, so that a dock shows the
// entry's icon for it; and the desktop's Quit key ends the program on the
// sign-in page, where without a tray host nothing else would, as the tray's
// Exit does.
TEST_F(DesktopTest, TheWindowNamesItsMenuEntryAndCtrlQQuitsFromTheSignInPage) {
  auto program = start("program");
  const std::string window = waitForWindow(*program);
  ASSERT_FALSE(window.empty()) << log("program");
  // The menu entry's StartupWMClass (Qt 6.4 sets no desktop-file hint on X11).
  EXPECT_EQ(x->wmClass(window), "Talpex,Talpex");
  ASSERT_TRUE(eventually([&] { return logged("login: first frame"); })) << log("program");
  EXPECT_TRUE(logged("runner: no tray"));

  x->pressKeys(window, "ctrl+q");
  ASSERT_TRUE(program->waitForEnd(20s)) << log("program");
  EXPECT_EQ(program->exitCode(), 0);
  EXPECT_NE(testkit::readFile(home / "log" / "ui.log").find("exit: bye"), std::string::npos);
}

TEST_F(DesktopTest, WithoutACompositorTheWindowIsTheCardAndItFollowsTheCompositor) {
  auto program = start("program");
  const std::string window = waitForWindow(*program);
  ASSERT_FALSE(window.empty()) << log("program");
  ASSERT_TRUE(eventually([&] { return logged("login: first frame"); })) << log("program");
  EXPECT_TRUE(logged("runner: no compositor"));

  // The card alone, its size fixed.
  const QRect card = x->geometry(window);
  ASSERT_EQ(card.size(), kCard);
  EXPECT_EQ(x->minimumSize(window), kCard);
  EXPECT_EQ(x->maximumSize(window), kCard);
  const QRect inImage(kMargin, kMargin, kCard.width(), kCard.height());
  const QImage plain = x->grab(card.adjusted(-kMargin, -kMargin, kMargin, kMargin));
  testkit::screenshot_writer::saveImage(plain, "en", "x11_no_compositor", inImage);
  // Around the card only the desktop, also where its rounded corners are cut:
  // no dark band.
  int dark = 0;
  for (int y = 0; y < plain.height(); ++y) {
    for (int x = 0; x < plain.width(); ++x) {
      if (!inImage.contains(x, y) && !near(plain.pixel(x, y), kDesk)) ++dark;
    }
  }
  EXPECT_EQ(dark, 0);
  EXPECT_TRUE(near(plain.pixel(inImage.topLeft()), kDesk));
  EXPECT_TRUE(near(plain.pixel(inImage.bottomRight()), kDesk));
  EXPECT_TRUE(near(plain.pixel(inImage.left() + 8, inImage.center().y()), 0xffffffff));
  expectResizeRefused(window, kCard);

  // The compositor comes: the margin and its shadow come back around the card, which stays in place.
  x->startCompositor();
  const QRect framed = card.adjusted(-kMargin, -kMargin, kMargin, kMargin);
  ASSERT_TRUE(eventually([&] { return x->geometry(window) == framed; })) << log("program");
  EXPECT_EQ(x->maximumSize(window), framed.size());
  // Once drawn at its new size: far from the card the margin is the desktop
  // itself, and the shadow, 8 px down, darkens it under the card's bottom edge.
  const QPoint underCard(kMargin + kCard.width() / 2, kMargin + kCard.height() + 6);
  QImage composited;
  EXPECT_TRUE(eventually([&] {
    composited = x->grab(framed);
    return near(composited.pixel(1, 1), kDesk) && near(composited.pixel(framed.width() - 2, 1), kDesk) &&
           qGray(composited.pixel(underCard)) < qGray(kDesk) - 4;
  })) << QColor(composited.pixel(1, 1)).name().toStdString()
      << " " << QColor(composited.pixel(underCard)).name().toStdString();
  testkit::screenshot_writer::saveImage(composited, "en", "x11_compositor", inImage);
  int black = 0;
  for (int y = 0; y < composited.height(); ++y) {
    for (int x = 0; x < composited.width(); ++x) {
      if (!inImage.contains(x, y) && qGray(composited.pixel(x, y)) < 100) ++black;
    }
  }
  EXPECT_EQ(black, 0);
  expectResizeRefused(window, framed.size());

  // And when it stops, the window is the card again, where it was.
  x->stopCompositor();
  EXPECT_TRUE(eventually([&] { return x->geometry(window) == card; })) << log("program");
  EXPECT_EQ(x->maximumSize(window), kCard);
  program->stop();
}

}  // namespace
}  // namespace desktop_uitest
}  // namespace talpex::runnertest
