/*
 * Opens EngineWindow on a test engine and checks what it sets up, in which order it starts and
 * stops, and how the window then behaves. The options built by the fixture route the window's
 * callbacks into fixture fields, so a case opens the window and afterwards reads what the entry
 * point, the registration hook and the console recorded. Console lines are kept under a mutex; the
 * other fields are read without one. Display scaling is checked in a child process running this
 * same program, because Qt reads the scale factor when the application object is created.
 */
#include "runner/engine_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "app/core/utils/platform_flags.h"
#include "app/ui/qt/tray_availability.h"
#include "app/ui/qt/ui_context.h"
#include "runner/native_plugins.h"
#include "tests/ui/shell/engine_fixture.h"
#include "testing/ui/ui_app.h"

namespace talpex {
namespace engine_window_uitest {
namespace {

// The program's window over a test engine, with an entry point of the
// test's own in place of the application library's.
class EngineWindowTest : public enginetest::EngineFixture {
 protected:
  EngineWindowTest() { testkit::UiApp::instance(); }

  EngineWindow::Options options() {
    EngineWindow::Options o;
    o.args = {"--one", "two"};
    o.engine = baseOptions();
    o.engine.console = [this](const std::string& line) {
      std::lock_guard guard(_lock);
      _lines.push_back(line);
    };
    // Copies out what the host shows during the call, so the cases can compare it once open() has
    // returned.
    o.entryPoint = [this](std::vector<std::string> args, AppHost host) {
      entered = true;
      givenArgs = std::move(args);
      rootName = host.root.objectName();
      rootInWindow = host.root.window();
      engineRunning = host.engine.running();
      servicesComplete = host.services.secureStorage && host.services.displayInfo && host.services.trayManager &&
                         host.services.urlLauncher && host.services.windowManager && host.services.clipboard;
      // The handler keeps a reference to the engine, so the engine object must still exist when
      // the QML engine is destroyed, even though it has stopped by then. The fixture it writes to
      // outlives the window, which is local to each case.
      QObject::connect(&host.qml, &QObject::destroyed, [this, &engine = host.engine] {
        engineRunningAtQmlEnd = engine.running();
        ++qmlEnds;
      });
    };
    o.onRegistered = [this](std::string_view name) { registered.emplace_back(name); };
    return o;
  }
  // Returns a copy taken under the lock, so a caller can walk it while the console goes on adding
  // lines.
  std::vector<std::string> lines() {
    std::lock_guard guard(_lock);
    return _lines;
  }

  bool entered = false;
  std::vector<std::string> givenArgs;
  QString rootName;
  QQuickWindow* rootInWindow = nullptr;
  bool engineRunning = false;
  bool servicesComplete = false;
  // Starts as true so that the stop-order check cannot pass unless the handler ran and found the
  // engine stopped.
  bool engineRunningAtQmlEnd = true;
  int qmlEnds = 0;
  std::vector<std::string> registered;

 private:
  std::mutex _lock;
  std::vector<std::string> _lines;
};

TEST_F(EngineWindowTest, OpensHiddenAtTheLogicalGeometryThenRegistersInOrderAndEnters) {
  EngineWindow window(options());
  ASSERT_TRUE(window.open(QStringLiteral("Talpex"), QPoint(10, 10), QSize(1280, 720)));
  QQuickWindow* w = window.window();
  ASSERT_NE(w, nullptr);
  EXPECT_NE(w->handle(), nullptr);  // created
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(w->geometry(), QRect(10, 10, 1280, 720));
  EXPECT_EQ(w->title(), QStringLiteral("Talpex"));
  EXPECT_FALSE(w->icon().isNull());
  // A process-wide Qt default, not a property of this window.
  EXPECT_TRUE(QQuickWindow::hasDefaultAlphaBuffer());

  const std::vector<std::string> order{"secure_storage", "display_info", "tray_manager", "url_launcher",
                                       "window_manager", "clipboard"};
  EXPECT_EQ(registered, order);
  ASSERT_TRUE(entered);
  EXPECT_EQ(givenArgs, (std::vector<std::string>{"--one", "two"}));
  EXPECT_EQ(rootName, QStringLiteral("myApp"));
  EXPECT_EQ(rootInWindow, w);
  EXPECT_TRUE(engineRunning);
  EXPECT_TRUE(servicesComplete);
}

TEST_F(EngineWindowTest, TheTrayProbeIsSetOnTheEngineLoopBeforeTheShellStarts) {
  // Offscreen there is no tray.
  UiContext::current().tray().setAvailable(true);
  // The flag was true just before, so reading false after open() shows that opening the window
  // changed it.
  EngineWindow window(options());
  ASSERT_TRUE(window.open(QStringLiteral("Talpex"), QPoint(10, 10), QSize(1280, 720)));
  EXPECT_FALSE(UiContext::current().tray().available());
  EXPECT_FALSE(onLoop(*window.engine(), [] { return LinuxTrayProbe::available().get(); }));
  // Both values are reached through static functions, not through the window, so they are set to
  // true again before the case ends.
  onLoop(*window.engine(), [] { LinuxTrayProbe::setAvailable(true); });
  UiContext::current().tray().setAvailable(true);
}

TEST_F(EngineWindowTest, ARootThatDoesNotLoadStartsNothingAndShowsNothing) {
  auto o = options();
  o.type = QStringLiteral("NoSuchType");
  EngineWindow window(std::move(o));
  EXPECT_FALSE(window.open(QStringLiteral("Talpex"), QPoint(10, 10), QSize(1280, 720)));
  EXPECT_FALSE(entered);
  EXPECT_EQ(window.engine(), nullptr);
  EXPECT_TRUE(registered.empty());
  // A failed open() still leaves a window object behind, though no engine; the visibility check
  // below relies on that.
  ASSERT_NE(window.window(), nullptr);
  EXPECT_FALSE(window.window()->isVisible());
}

// Hands the GUI a job and comes back on the loop, until the engine stops.
void ping(Engine& engine) {
  engine.toGui()([] {});
  // Posts itself again instead of calling itself, so each round is a separate job on the loop.
  engine.post([&engine] { ping(engine); });
}

TEST_F(EngineWindowTest, TheEngineStopsBeforeTheQmlEngineGoes) {
  {
    // The inner scope destroys the window before the checks below, which read what the QML
    // engine's destroyed handler stored.
    EngineWindow window(options());
    ASSERT_TRUE(window.open(QStringLiteral("Talpex"), QPoint(10, 10), QSize(1280, 720)));
    // Work the engine keeps handing to the GUI until the end.
    Engine& engine = *window.engine();
    engine.post([&engine] { ping(engine); });
  }
  EXPECT_EQ(qmlEnds, 1);
  EXPECT_FALSE(engineRunningAtQmlEnd);
}

TEST_F(EngineWindowTest, TheFirstFrameOfTheShownWindowIsReportedOnce) {
  EngineWindow window(options());
  ASSERT_TRUE(window.open(QStringLiteral("Talpex"), QPoint(10, 10), QSize(1280, 720)));
  const auto frames = [&] {
    // Held in a variable so that begin and end belong to the same copy.
    const auto all = lines();
    return std::count(all.begin(), all.end(), "runner: first frame");
  };
  // Hidden, nothing is told but the desktop as found (no tray offscreen).
  EXPECT_EQ(lines(), (std::vector<std::string>{"runner: no tray"}));
  window.window()->show();
  ASSERT_TRUE(testkit::UiApp::waitUntil([&] { return frames() > 0; }));
  // Asks for another frame after the first was reported; the count must stay at 1.
  window.window()->update();
  QCoreApplication::processEvents();
  EXPECT_EQ(frames(), 1);
}

TEST_F(EngineWindowTest, ASecondStartShowsRestoresAndRaisesTheWindow) {
  EngineWindow window(options());
  ASSERT_TRUE(window.open(QStringLiteral("Talpex"), QPoint(10, 10), QSize(1280, 720)));
  // Minimized and then hidden, so activate() has two states to undo, and each is checked
  // separately.
  window.window()->showMinimized();
  window.window()->hide();
  window.activate();
  EXPECT_TRUE(window.window()->isVisible());
  EXPECT_FALSE(window.window()->windowStates().testFlag(Qt::WindowMinimized));
}

// The scale must be set before the application object exists, so this runs
// in a child: this test program again, with only the case below.
TEST_F(EngineWindowTest, AScaleFactorKeepsTheLogicalSize) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TALPEX_SCALE_CHILD"), QStringLiteral("1.5"));
  child.setProcessEnvironment(env);
  // Passes the child's output through, so its failed expectations show up in this run's log.
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=EngineWindowScaleChild.*")});
  ASSERT_TRUE(child.waitForFinished(60000));
  // Checked along with the exit code, which means something only if the child did not crash.
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0);
}

// Unlike EngineWindowTest it does not call UiApp::instance() in a constructor, which leaves the
// case to create its own QApplication after the environment is set.
class EngineWindowScaleChild : public enginetest::EngineFixture {};

TEST_F(EngineWindowScaleChild, LogicalSizeUnderScale) {
  const char* scale = std::getenv("TALPEX_SCALE_CHILD");
  if (scale == nullptr) GTEST_SKIP() << "run by AScaleFactorKeepsTheLogicalSize";
  ::setenv("QT_SCALE_FACTOR", scale, 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("QT_QUICK_BACKEND", "software", 1);
  // QApplication keeps references to argc and argv, so they must live as long as it does; static
  // storage ensures that.
  static int argc = 1;
  static char name[] = "scale-child";
  static char* argv[] = {name, nullptr};
  auto* app = new QApplication(argc, argv);  // kept: Qt's globals outlive the case
  (void)app;
  // Declared before the window, so it is destroyed after it.
  UiContext context(Locale{"en", "", ""});
  EngineWindow::Options o;
  o.engine = baseOptions();
  o.entryPoint = [](std::vector<std::string>, AppHost) {};
  EngineWindow window(std::move(o));
  ASSERT_TRUE(window.open(QStringLiteral("Talpex"), QPoint(10, 10), QSize(1280, 720)));
  EXPECT_DOUBLE_EQ(window.window()->devicePixelRatio(), 1.5);
  EXPECT_EQ(window.window()->geometry(), QRect(10, 10, 1280, 720));
  window.window()->show();
  ASSERT_TRUE(testkit::UiApp::waitUntil([&] { return window.window()->isExposed(); }));
  // The logical size times the ratio gives the device pixels: 1280 * 1.5 = 1920 and 720 * 1.5 =
  // 1080.
  EXPECT_EQ(window.window()->size() * window.window()->devicePixelRatio(), QSize(1920, 1080));
}

}  // namespace
}  // namespace engine_window_uitest
}  // namespace talpex
