#pragma once

#include <chrono>
#include <functional>
#include <memory>

class QApplication;

namespace talpex {
class UiContext;
}

namespace talpex::testkit {

// The QApplication of a ui test process: the offscreen platform, the software
// Quick renderer, scale 1 and transparent windows, with the process's
// UiContext (English until a test applies another locale). Made on first use,
// on the test's main thread, and kept until the process ends.
class UiApp {
 public:
  static UiApp& instance();

  QApplication& app() { return *_app; }
  UiContext& context() { return *_context; }

  // Runs the event loop until `done` holds or `limit` passes; false on time-out.
  static bool waitUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

 private:
  UiApp();

  QApplication* _app;  // never destroyed: Qt's globals outlive the tests
  std::unique_ptr<UiContext> _context;
};

}  // namespace talpex::testkit
