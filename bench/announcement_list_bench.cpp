// The announcements' list dialog with 200 announcements, offscreen on the
// software renderer:
//   OpenList          the list dialog shown over an empty window until its
//                     first frame is drawn (targets: under 150 ms)
//   ScrollList        the list scrolled to its end in 20 steps, one frame
//                     each; counters: the median and the worst frame (target:
//                     a median under 16 ms)
//   MarkSeen200       AnnouncementSeenNotifier::markSeen of 200 new ids: the
//                     union at once and one preferences write
// Run with `--benchmark_repetitions=9`.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <vector>

#include "app/ui/qt/announcement_dialogs_model.h"
#include "testing/state_fixture.h"
#include "testing/ui/ui_app.h"
#include "testing/ui/ui_scene.h"

namespace announcement_list_bench {

using namespace talpex;

AnnouncementDialogSnapshot twoHundred() {
  static const char* types[] = {"info", "warning", "promotion", "maintenance"};
  AnnouncementDialogSnapshot s;
  s.kind = AnnouncementDialogSnapshot::Kind::list;
  for (int i = 0; i < 200; ++i) {
    Announcement a;
    a.id = i + 1;
    a.type = types[i % 4];
    a.title = "Announcement " + std::to_string(i + 1) + ": new nodes, planned work and offers of the month";
    a.content = "...";
    s.rows.push_back(std::move(a));
  }
  s.opening = 1;
  return s;
}

struct ListScene {
  ListScene() {
    testkit::UiApp::instance();
    scene.load(QStringLiteral("import QtQuick\nimport Talpex.Ui\nItem { width: 350; height: 440\n AnnouncementDialog {} }\n"));
    model = scene.root().findChild<AnnouncementDialogsModel*>();
  }
  void frame() { scene.window().grabWindow(); }
  testkit::UiScene scene;
  AnnouncementDialogsModel* model = nullptr;
};

void OpenList(benchmark::State& state) {
  ListScene list;
  const auto rows = twoHundred();
  for (auto _ : state) {
    list.model->show(AnnouncementDialogSnapshot{});
    list.frame();
    QElapsedTimer timer;
    timer.start();
    list.model->show(rows);
    list.frame();
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
  }
}
BENCHMARK(OpenList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void ScrollList(benchmark::State& state) {
  ListScene list;
  list.model->show(twoHundred());
  list.frame();
  auto& view = list.scene.item(QStringLiteral("announcementRows"));
  std::vector<double> frames;
  for (auto _ : state) {
    view.setProperty("contentY", 0);
    list.frame();
    const double end = view.property("contentHeight").toDouble() - view.height();
    QElapsedTimer all;
    all.start();
    for (int step = 1; step <= 20; ++step) {
      QElapsedTimer timer;
      timer.start();
      view.setProperty("contentY", end * step / 20);
      list.frame();
      frames.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    state.SetIterationTime(static_cast<double>(all.nsecsElapsed()) / 1e9);
  }
  std::sort(frames.begin(), frames.end());
  state.counters["median_frame_ms"] = frames[frames.size() / 2];
  state.counters["worst_frame_ms"] = frames.back();
}
BENCHMARK(ScrollList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void MarkSeen200(benchmark::State& state) {
  testkit::StateFixture sf;
  auto seen = sf.container().announcementSeen();
  sf.settle();
  std::int64_t base = 0;
  for (auto _ : state) {
    std::set<std::int64_t> ids;
    for (int i = 0; i < 200; ++i) ids.insert(base + i);
    base += 1000;
    sf.run(seen->markSeen(std::move(ids)));
  }
}
BENCHMARK(MarkSeen200)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace announcement_list_bench
