/*
 * Makes the one QApplication and UiContext that the whole test process shares, on the first call
 * of instance(). The environment is set before the QApplication because Qt reads its platform and
 * scale variables as it starts.
 */
#include "testing/ui/ui_app.h"

#include <QApplication>
#include <QQuickWindow>
#include <QTest>

#include <cstdlib>

#include "app/ui/qt/ui_context.h"

namespace talpex::testkit {

UiApp& UiApp::instance() {
  static UiApp* app = new UiApp();
  return *app;
}

UiApp::UiApp() {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("QT_QUICK_BACKEND", "software", 1);
  ::setenv("QT_SCALE_FACTOR", "1", 1);
  ::setenv("QT_FONT_DPI", "96", 1);
  ::unsetenv("QT_SCREEN_SCALE_FACTORS");
  ::unsetenv("QT_QUICK_CONTROLS_STYLE");
  QQuickWindow::setDefaultAlphaBuffer(true);
  // QApplication keeps references to argc and argv, so they are static to outlive it.
  static int argc = 1;
  static char name[] = "uitest";
  static char* argv[] = {name, nullptr};
  _app = new QApplication(argc, argv);
  _context = std::make_unique<UiContext>(Locale{"en", "", ""});
}

bool UiApp::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

}  // namespace talpex::testkit
