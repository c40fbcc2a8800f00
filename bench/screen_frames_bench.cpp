// Frames of the screens offscreen on the software renderer, each beside a
// plain Qt Quick scene of the same kind drawn in the same iteration. A
// frame's cost is the GUI thread's CPU time from the change to the frame
// being swapped (the software renderer draws on that thread), so the load of
// other programs on the machine adds little. Target: no frame over 16 ms.
//   FlickNodeDropdown  the home screen's node dropdown with 50 nodes (25
//                      countries' flags) scrolled to its end and back, 20 px
//                      a frame; the yardstick: a plain ListView of 50 rows of
//                      the same size (a box and a name) scrolled the same
//   OpenSettings       the settings page pushed onto a page stack (by file,
//                      as the program opens it) until its first frame, in a
//                      fresh QML engine each time (the page's first opening)
//                      and again in the same engine; the yardstick: a plain
//                      page of a header and six rows pushed the same way
// Counters: the median and worst frame and the frames over 16 ms, the
// yardstick's as baseline_*: medians with min and max over 5 repetitions.
#include <benchmark/benchmark.h>

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVariant>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/home/home_snapshot.h"
#include "app/ui/qt/home_screen_model.h"
#include "bench/spread_stats.h"
#include "testing/ui/ui_app.h"
#include "testing/ui/ui_scene.h"

namespace talpex::screen_frames_bench {
namespace {

double threadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The GUI thread's CPU from `change` to the next swapped frame; negative
// when no frame came.
double frameWork(QQuickWindow& window, const std::function<void()>& change) {
  bool swapped = false;
  const auto watch = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
  const double before = threadMs();
  change();
  window.update();
  const bool done = QTest::qWaitFor([&] { return swapped; }, 5000);
  const double spent = threadMs() - before;
  QObject::disconnect(watch);
  return done ? spent : -1;
}

// Lets pending frames pass, so that the next one measured is only the change's.
void rest(QQuickWindow& window) {
  frameWork(window, [] {});
  QTest::qWait(20);
}

void fiveRuns(benchmark::internal::Benchmark* b) { spread_stats::apply(b, 5); }

struct Frames {
  std::vector<double> ms;
  void add(double v) { ms.push_back(v); }
  void report(benchmark::State& state, const std::string& prefix) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters[prefix + "median_ms"] = ms[ms.size() / 2];
    state.counters[prefix + "worst_ms"] = ms.back();
    state.counters[prefix + "over_16ms"] =
        static_cast<double>(std::count_if(ms.begin(), ms.end(), [](double v) { return v > 16; }));
    state.counters[prefix + "frames"] = static_cast<double>(ms.size());
  }
};

// The list scrolled to its end and back, `step` px a frame.
bool flick(QQuickWindow& window, QQuickItem& list, qreal step, Frames& frames) {
  const qreal end = list.property("contentHeight").toReal() - list.height();
  if (end <= 0) return false;
  std::vector<qreal> ys;
  for (qreal y = step; y < end; y += step) ys.push_back(y);
  ys.push_back(end);
  for (qreal y = end - step; y > 0; y -= step) ys.push_back(y);
  ys.push_back(0);
  for (const qreal y : ys) {
    const double ms = frameWork(window, [&] { list.setProperty("contentY", y); });
    if (ms < 0) return false;
    frames.add(ms);
  }
  return true;
}

HomeSnapshot fiftyNodes() {
  static const char* countries[] = {"DE", "JP", "US", "GB", "FR", "NL", "SG", "HK", "KR", "CA", "AU", "SE", "CH",
                                    "IT", "ES", "PL", "TR", "IN", "BR", "MX", "AR", "ZA", "AE", "TW", "UN"};
  std::vector<HomeSnapshot::NodeRow> rows;
  for (int i = 0; i < 50; ++i) {
    const std::string code = countries[i % 25];
    rows.push_back({code + "-" + std::to_string(i), "Node " + std::to_string(i + 1) + " " + code, code, i == 0});
  }
  HomeSnapshot s;
  s.status = VpnStatus::disconnected;
  s.selector = home_view::SelectorState::node;
  s.nodeName = rows.front().name;
  s.nodeFlag = rows.front().flag;
  s.nodes = std::make_shared<const std::vector<HomeSnapshot::NodeRow>>(std::move(rows));
  return s;
}

const char* const kPlainList = R"(import QtQuick
Rectangle {
    width: 350; height: 440
    color: "#F8FAFC"
    ListView {
        objectName: "plainList"
        x: 57; y: 230; width: 224; height: 140
        clip: true
        spacing: 2
        model: 50
        delegate: Rectangle {
            required property int index
            width: ListView.view.width
            height: 34
            radius: 8
            color: index === 0 ? "#ECFEFF" : "transparent"
            Rectangle {
                x: 8; width: 32; height: 20
                anchors.verticalCenter: parent.verticalCenter
                radius: 4
                border.width: 1
                border.color: "#F1F5F9"
            }
            Text {
                x: 48
                anchors.verticalCenter: parent.verticalCenter
                text: "Node " + (index + 1)
                font.pixelSize: 13
                color: "#64748B"
            }
        }
    }
}
)";

void FlickNodeDropdown(benchmark::State& state) {
  testkit::UiApp::instance();
  testkit::UiScene home;
  home.load(QStringLiteral("import Talpex.Ui\nHomeScreen {}\n"));
  auto* model = qobject_cast<HomeScreenModel*>(home.root().property("model").value<QObject*>());
  model->show(fiftyNodes());
  home.root().setProperty("dropdownOpen", true);
  QTest::qWait(400);  // the dropdown's opening
  QQuickItem& nodes = home.item(QStringLiteral("nodeList"));
  testkit::UiScene plain;
  plain.load(QString::fromLatin1(kPlainList));
  QQuickItem& rows = plain.item(QStringLiteral("plainList"));

  Frames program;
  Frames baseline;
  for (auto _ : state) {
    rest(home.window());
    const double begun = threadMs();
    if (!flick(home.window(), nodes, 20, program)) state.SkipWithError("the dropdown drew no frame");
    state.SetIterationTime((threadMs() - begun) / 1e3);
    rest(plain.window());
    if (!flick(plain.window(), rows, 20, baseline)) state.SkipWithError("the plain list drew no frame");
  }
  program.report(state, "");
  baseline.report(state, "baseline_");
}
BENCHMARK(FlickNodeDropdown)->Apply(fiveRuns)->Iterations(1);

const char* const kStack = R"(import QtQuick
import QtQuick.Controls.Basic
Item {
    width: 350; height: 440
    function open(page) { pages.push(page, {}, StackView.Immediate) }
    function back() { pages.pop(StackView.Immediate) }
    StackView {
        id: pages
        anchors.fill: parent
        initialItem: Item {}
    }
}
)";

const char* const kPlainPage = R"(import QtQuick
Rectangle {
    color: "transparent"
    Rectangle {
        x: 40; y: 40; width: 270; height: 360
        radius: 24
        color: "#FFFFFF"
        Text { x: 24; y: 24; text: "Settings"; font.pixelSize: 16; font.bold: true; color: "#222222" }
        Column {
            x: 16; y: 72; width: 238
            spacing: 8
            Repeater {
                model: 6
                Rectangle {
                    required property int index
                    width: 238; height: 44; radius: 12
                    color: "#F8FAFC"
                    border.width: 1
                    border.color: "#E2E8F0"
                    Text {
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Row " + (parent.index + 1)
                        font.pixelSize: 13
                        color: "#222222"
                    }
                }
            }
        }
    }
}
)";

// The page pushed until its first frame, popped, then pushed again.
void openTwice(testkit::UiScene& scene, const QVariant& page, Frames& first, Frames& again) {
  rest(scene.window());
  first.add(frameWork(scene.window(), [&] { QMetaObject::invokeMethod(&scene.root(), "open", Q_ARG(QVariant, page)); }));
  frameWork(scene.window(), [&] { QMetaObject::invokeMethod(&scene.root(), "back"); });
  rest(scene.window());
  again.add(frameWork(scene.window(), [&] { QMetaObject::invokeMethod(&scene.root(), "open", Q_ARG(QVariant, page)); }));
}

void OpenSettings(benchmark::State& state) {
  testkit::UiApp::instance();
  const QVariant settings(QStringLiteral("qrc:/qt/qml/Talpex/Ui/SettingsScreen.qml"));
  Frames first;
  Frames again;
  Frames baselineFirst;
  Frames baselineAgain;
  for (auto _ : state) {
    state.PauseTiming();
    auto program = std::make_unique<testkit::UiScene>();
    program->load(QString::fromLatin1(kStack));
    state.ResumeTiming();
    const std::size_t before = first.ms.size();
    openTwice(*program, settings, first, again);
    if (first.ms.size() == before || first.ms.back() < 0) state.SkipWithError("settings drew no frame");
    state.SetIterationTime(first.ms.back() / 1e3);
    state.PauseTiming();
    program.reset();
    testkit::UiScene plain;
    plain.load(QString::fromLatin1(kStack));
    // The plain page as a component of its own document, like a page file.
    QQmlComponent component(&plain.engine());
    component.setData(QByteArray(kPlainPage), QUrl(QStringLiteral("memory:/PlainPage.qml")));
    openTwice(plain, QVariant::fromValue(static_cast<QObject*>(&component)), baselineFirst, baselineAgain);
    state.ResumeTiming();
  }
  first.report(state, "first_");
  again.report(state, "again_");
  baselineFirst.report(state, "baseline_first_");
  baselineAgain.report(state, "baseline_again_");
}
BENCHMARK(OpenSettings)->Apply(fiveRuns)->Iterations(3);

}  // namespace
}  // namespace talpex::screen_frames_bench
