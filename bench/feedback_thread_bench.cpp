// A ticket's thread page offscreen (software renderer), over a snapshot of
// 200 messages of mixed length as the controller publishes it:
//   OpenThread     the page made and shown with the thread: the time to its
//                  first drawn frame (first_frame_ms) and to the end of the
//                  scroll to the bottom (scrolled_ms, which holds the 250-ms
//                  animation itself)
//   AppendReply    one reply appended to the open thread: the time to the
//                  next drawn frame
// Targets: first frame under 200 ms, an appended reply under 16 ms.
// `--benchmark_repetitions=9` and compare the medians.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "app/ui/qt/feedback_detail_screen_model.h"
#include "testing/ui/ui_app.h"
#include "testing/ui/ui_scene.h"

namespace feedback_thread_bench {

using namespace talpex;

std::shared_ptr<const std::vector<FeedbackBubble>> thread(int count) {
  static const char* words[] = {"The line drops at night.",
                                "Which server do you use, and since when did it start? Please tell us the hour.",
                                "Frankfurt 2.",
                                "We moved you to a new route; it should be steadier now. Tell us if it drops again "
                                "tonight, with the time, so that we can look at the logs of that hour."};
  auto out = std::make_shared<std::vector<FeedbackBubble>>();
  for (int i = 0; i < count; ++i) out->push_back({i % 2 == 0, words[i % 4], "2024-03-04 05:06"});
  return out;
}

FeedbackDetailSnapshot snapshotOf(std::shared_ptr<const std::vector<FeedbackBubble>> messages,
                                  std::uint64_t scroll) {
  FeedbackDetailSnapshot s;
  s.title = UiText::verbatim("The line drops at night");
  s.phase = FeedbackDetailSnapshot::Phase::list;
  s.messages = std::move(messages);
  s.status = "replied";
  s.scrollToEnd = scroll;
  return s;
}

// The window's next swapped frame after now; its time from `clock` in ms.
double nextFrame(QQuickWindow& window, const QElapsedTimer& clock) {
  bool swapped = false;
  double at = 0;
  auto watch = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
    if (!swapped) at = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    swapped = true;
  });
  window.update();
  testkit::UiApp::waitUntil([&] { return swapped; });
  QObject::disconnect(watch);
  return at;
}

struct Page {
  Page() {
    testkit::UiApp::instance();
    scene.load(QStringLiteral(
        "import QtQuick\nimport Talpex.Ui\n"
        "Item { width: 350; height: 440\n"
        "  Loader { objectName: \"pageLoader\"; active: false; width: 350; height: 440\n"
        "           sourceComponent: FeedbackDetailScreen {} } }\n"));
  }
  QQuickItem& loader() { return scene.item(QStringLiteral("pageLoader")); }
  FeedbackDetailScreenModel& model() {
    return *scene.item(QStringLiteral("feedbackDetailScreen")).findChild<FeedbackDetailScreenModel*>();
  }
  QQuickItem& list() { return scene.item(QStringLiteral("threadList")); }
  bool atEnd() {
    QQuickItem& l = list();
    return l.property("atYEnd").toBool() && l.property("count").toInt() > 0 && !l.property("moving").toBool();
  }
  void open(std::uint64_t scroll) {
    loader().setProperty("active", true);
    model().show(snapshotOf(thread(200), scroll));
  }
  void close() { loader().setProperty("active", false); }

  testkit::UiScene scene;
};

Page& page() {
  static Page p;
  return p;
}

void OpenThread(benchmark::State& state) {
  Page& p = page();
  double firstFrame = 0;
  double scrolled = 0;
  std::uint64_t scroll = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    p.open(++scroll);
    const double drawn = nextFrame(p.scene.window(), clock);
    firstFrame += drawn;
    testkit::UiApp::waitUntil([&] { return p.atEnd(); });
    scrolled += static_cast<double>(clock.nsecsElapsed()) / 1e6;
    state.SetIterationTime(drawn / 1e3);
    p.close();
    QTest::qWait(10);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["first_frame_ms"] = firstFrame / n;
  state.counters["scrolled_ms"] = scrolled / n;
}
BENCHMARK(OpenThread)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void AppendReply(benchmark::State& state) {
  Page& p = page();
  p.open(1);
  testkit::UiApp::waitUntil([&] { return p.atEnd(); });
  auto messages = thread(200);
  std::uint64_t scroll = 1;
  double total = 0;
  for (auto _ : state) {
    auto next = std::make_shared<std::vector<FeedbackBubble>>(*messages);
    next->push_back({true, "Still slow at two, mostly on Frankfurt 2.", "2024-03-04 05:07"});
    messages = next;
    QElapsedTimer clock;
    clock.start();
    p.model().show(snapshotOf(messages, ++scroll));
    const double at = nextFrame(p.scene.window(), clock);
    total += at;
    state.SetIterationTime(at / 1e3);
    // Let the scroll to the end finish before the next reply.
    testkit::UiApp::waitUntil([&] { return p.atEnd(); });
  }
  state.counters["next_frame_ms"] = total / static_cast<double>(state.iterations());
  p.close();
}
BENCHMARK(AppendReply)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

}  // namespace feedback_thread_bench
