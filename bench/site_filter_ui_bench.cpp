// The site filter's page offscreen with a list of 1,000 entries (about
// 24 KB): the page made and drawn with that text, and one keystroke at the
// end of the text until the next drawn frame.
#include <benchmark/benchmark.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <string>

#include "app/ui/qt/site_filter_model.h"
#include "testing/ui/ui_app.h"
#include "testing/ui/ui_scene.h"

namespace talpex::site_filter_ui_bench {

std::string thousandEntries() {
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    switch (i % 4) {
      case 0: text += "service-" + std::to_string(i) + ".apps.example.com\n"; break;
      case 1: text += "api.host" + std::to_string(i) + ".eu-west.example.org\n"; break;
      case 2: text += ".exact" + std::to_string(i) + ".example.net\n"; break;
      default: text += "203.0." + std::to_string(i % 256) + ".0/24\n"; break;
    }
  }
  return text;
}

// Waits for the window's next drawn frame.
bool nextFrame(QQuickWindow& window) {
  bool swapped = false;
  // Connected before the update is requested, so the swap can't be missed. The lambda refers to a
  // local, hence the disconnect on both outcomes.
  const auto watch = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
  window.update();
  const bool done = QTest::qWaitFor([&] { return swapped; }, 5000);
  QObject::disconnect(watch);
  return done;
}

SiteFilterModel* open(testkit::UiScene& scene, const std::string& text) {
  scene.load(QStringLiteral("import Talpex.Ui\nSiteFilterScreen {}\n"));
  auto* model = qobject_cast<SiteFilterModel*>(scene.root().property("model").value<QObject*>());
  model->show(SiteFilterSnapshot{text});
  return model;
}

// The scene lives inside the loop body, so each timed iteration covers its creation, the load, the
// text, the first frame and the scene's destruction.
void BM_OpenWithText(benchmark::State& state) {
  testkit::UiApp::instance();
  const std::string text = thousandEntries();
  for (auto _ : state) {
    testkit::UiScene scene;
    open(scene, text);
    if (!nextFrame(scene.window())) state.SkipWithError("no frame");
  }
  state.counters["textBytes"] = static_cast<double>(text.size());
}
// Wall-clock time is used because part of an iteration is spent waiting in the event loop.
BENCHMARK(BM_OpenWithText)->Unit(benchmark::kMillisecond)->UseRealTime();

// One scene serves the whole loop, so the text grows with each key typed, and the length reported
// at the end includes those characters.
void BM_KeystrokeAtTheEnd(benchmark::State& state) {
  testkit::UiApp::instance();
  testkit::UiScene scene;
  open(scene, thousandEntries());
  QQuickItem& editor = scene.item(QStringLiteral("siteFilterEditor"));
  editor.forceActiveFocus();
  editor.setProperty("cursorPosition", editor.property("length"));
  // Lets a frame pass after the load, focus and cursor move, so that their drawing isn't charged
  // to the first keystroke.
  nextFrame(scene.window());
  for (auto _ : state) {
    bool swapped = false;
    // Unlike nextFrame, this asks for no update: the wait relies on a frame the window schedules
    // itself after the key. The connection must exist before the click and go before `swapped`
    // leaves scope.
    const auto watch = QObject::connect(&scene.window(), &QQuickWindow::frameSwapped, [&] { swapped = true; });
    QTest::keyClick(&scene.window(), Qt::Key_X);
    if (!QTest::qWaitFor([&] { return swapped; }, 5000)) state.SkipWithError("no frame");
    QObject::disconnect(watch);
  }
  state.counters["length"] = editor.property("length").toDouble();
}
BENCHMARK(BM_KeystrokeAtTheEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace talpex::site_filter_ui_bench
