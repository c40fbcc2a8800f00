/*
 * Drives the window service over a real QQuickWindow and checks both the state the window ends up
 * in and the events that are raised. Calls are tasks awaited from the test's main thread, while
 * events are gathered on the engine loop and looked up there by sawEventually(). The fixture makes
 * the window before the service that refers to it, and `closed` counts the calls of the callback
 * handed to the service.
 */
#include "runner/qt_window_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

#include "app/core/runtime/errors.h"
#include "tests/runner/qt_services_fixture.h"

namespace talpex::runnertest {
namespace qt_window_manager_uitest {
namespace {

using Kind = WindowEvent::Kind;

class QtWindowManagerTest : public QtServicesFixture {
 protected:
  QtWindowManagerTest() {
    window = std::make_unique<QQuickWindow>();
    // OptionsLeftOutChangeNothing compares against this position and size.
    window->setGeometry(10, 10, 1280, 720);
    // Creates the platform window without showing it, so that each test starts hidden.
    window->create();
    service = std::make_unique<QtWindowManager>(*gui, EngineGate(loop.get_executor()), *window, [this] { ++closed; });
    _watch = onEngine([this] {
      return service->events().listen([this](const WindowEvent&, const WindowEvent& e) { _seen.push_back(e.kind); });
    });
  }
  ~QtWindowManagerTest() override {
    // The listener is dropped on the engine loop while that still runs, then the service, and the
    // window it refers to comes last.
    onEngine([this] { _watch.reset(); });
    service.reset();
    window.reset();
  }

  // The events seen on the engine loop so far, once every post has landed.
  std::vector<Kind> seen() {
    QCoreApplication::processEvents();
    return onEngine([this] { return _seen; });
  }
  // Each poll copies the list on the engine loop and searches the copy here, so the two threads
  // don't share the vector. The search covers everything since the start of the test, so an
  // earlier event of the same kind also counts.
  bool sawEventually(Kind kind) {
    return testkit::UiApp::waitUntil([&] {
      auto all = onEngine([this] { return _seen; });
      return std::find(all.begin(), all.end(), kind) != all.end();
    });
  }
  // A close request as the desktop makes it.
  void requestClose() {
    QCloseEvent event;
    // sendEvent() delivers at once and doesn't take ownership, so the event may live on the stack.
    QCoreApplication::sendEvent(window.get(), &event);
  }

  std::unique_ptr<QQuickWindow> window;
  std::unique_ptr<QtWindowManager> service;
  int closed = 0;

 private:
  ListenHandle _watch;
  std::vector<Kind> _seen;
};

TEST_F(QtWindowManagerTest, ReadyToShowAppliesTheStartOptionsThenRunsTheCallbackOnTheEngineLoop) {
  // Starts out maximized, so that applying the size also has to bring the window back to its
  // normal state.
  window->setWindowStates(Qt::WindowMaximized);
  std::thread::id ranOn;
  WindowOptions options{.width = 350,
                        .height = 440,
                        .center = true,
                        .transparentBackground = true,
                        .skipTaskbar = false,
                        .title = "Talpex",
                        .titleBarStyle = WindowOptions::TitleBarStyle::hidden};
  await(service->waitUntilReadyToShow(options, [&]() -> Task<void> {
    ranOn = std::this_thread::get_id();
    co_return;
  }));
  // A default thread id stands for no thread, so the wait ends once the callback has written its
  // own. The value is read on the engine loop, where it is written, and the poll doesn't rely on
  // the callback having run when the await above ended.
  ASSERT_TRUE(testkit::UiApp::waitUntil([&] { return onEngine([&] { return ranOn; }) != std::thread::id(); }));
  EXPECT_NE(ranOn, std::this_thread::get_id());

  EXPECT_EQ(window->windowStates(), Qt::WindowNoState);
  EXPECT_EQ(window->size(), QSize(350, 440));
  // The window keeps it: the window manager may not resize it.
  EXPECT_EQ(window->minimumSize(), QSize(350, 440));
  // Equal minimum and maximum sizes pin the window to 350 by 440.
  EXPECT_EQ(window->maximumSize(), QSize(350, 440));
  const QRect area = window->screen()->availableGeometry();
  // Centred in the area left free by panels, with whole-number division. For an area of 800 by 800
  // at (0, 0) that is x = (800 - 350) / 2 = 225 and y = (800 - 440) / 2 = 180.
  EXPECT_EQ(window->position(), QPoint(area.x() + (area.width() - 350) / 2, area.y() + (area.height() - 440) / 2));
  EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));
  EXPECT_FALSE(window->flags().testFlag(Qt::Tool));
  EXPECT_EQ(window->color(), QColor(Qt::transparent));
  EXPECT_EQ(window->title(), QStringLiteral("Talpex"));
  EXPECT_FALSE(window->isVisible());  // showing is the callback's business
}

TEST_F(QtWindowManagerTest, OptionsLeftOutChangeNothing) {
  window->setTitle(QStringLiteral("before"));
  // The callback is empty on purpose: having none must not be an error. The one option set,
  // skipTaskbar, shows up as the Qt::Tool flag.
  await(service->waitUntilReadyToShow(WindowOptions{.skipTaskbar = true}, {}));
  EXPECT_EQ(window->size(), QSize(1280, 720));
  EXPECT_EQ(window->position(), QPoint(10, 10));
  EXPECT_EQ(window->title(), QStringLiteral("before"));
  EXPECT_FALSE(window->flags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(window->flags().testFlag(Qt::Tool));
}

TEST_F(QtWindowManagerTest, FrameShadowShowFocusHideAndTheirEvents) {
  await(service->ensureInitialized());
  await(service->setAsFrameless());
  await(service->setHasShadow(false));
  EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(window->flags().testFlag(Qt::NoDropShadowWindowHint));

  await(service->show());
  await(service->focus());
  EXPECT_TRUE(await(service->isVisible()));
  EXPECT_TRUE(sawEventually(Kind::show));
  EXPECT_TRUE(sawEventually(Kind::focus));

  await(service->hide());
  EXPECT_FALSE(await(service->isVisible()));
  EXPECT_TRUE(sawEventually(Kind::hide));
  EXPECT_NO_THROW(await(service->startDragging()));  // no system move offscreen: nothing happens
}

TEST_F(QtWindowManagerTest, MaximizedStateIsReadAndLeft) {
  await(service->show());
  // Maximized directly on the window and not through the service, so isMaximized() and the event
  // have to follow the window's real state.
  window->showMaximized();
  EXPECT_TRUE(await(service->isMaximized()));
  EXPECT_TRUE(sawEventually(Kind::maximize));
  await(service->unmaximize());
  EXPECT_FALSE(await(service->isMaximized()));
  EXPECT_TRUE(sawEventually(Kind::unmaximize));
  await(service->minimize());
  EXPECT_TRUE(sawEventually(Kind::minimize));
  // show() on a minimized window has to bring it back, which is reported as restore.
  await(service->show());
  EXPECT_TRUE(sawEventually(Kind::restore));
}

TEST_F(QtWindowManagerTest, WithPreventionACloseRequestOnlyRaisesTheEvent) {
  await(service->setPreventClose(true));
  await(service->show());
  requestClose();
  // Waiting for the event first means that the checks below look at the window after the request
  // was handled: it stays visible and the callback isn't called.
  EXPECT_TRUE(sawEventually(Kind::close));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(closed, 0);
}

TEST_F(QtWindowManagerTest, WithoutPreventionACloseRequestClosesAndEndsTheProgram) {
  await(service->show());
  // setPreventClose() was not called, so this also fixes the default: the close goes through, and
  // the callback runs exactly once.
  window->close();
  EXPECT_TRUE(sawEventually(Kind::close));
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(closed, 1);
}

// The service outlives its window here and still holds a reference to it. It has to notice that
// and fail with StateError instead of touching the destroyed window.
TEST_F(QtWindowManagerTest, CallsFailOnceTheWindowIsGone) {
  window.reset();
  EXPECT_THROW(await(service->ensureInitialized()), StateError);
  EXPECT_THROW(await(service->show()), StateError);
}

}  // namespace
}  // namespace qt_window_manager_uitest
}  // namespace talpex::runnertest
