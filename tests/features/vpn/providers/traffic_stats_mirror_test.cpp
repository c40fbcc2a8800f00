// The traffic-rate stream mirrored to a GUI thread: an event stream has no
// current value, runs only while mirrored and stops with the mirror.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "app/core/runtime/snapshot_bridge.h"
#include "app/features/vpn/providers/traffic_stats_stream.h"
#include "testing/fake_core_control.h"
#include "testing/two_loops.h"

namespace talpex {
namespace traffic_stats_mirror_test {
namespace {

static_assert(snapshot_bridge::EventStream<TrafficStatsStream>);
static_assert(!snapshot_bridge::EventStream<Observable<TrafficStats>>);

TEST(TrafficStatsMirror, RatesCrossInOrderWhileMirroredAndTheStreamStopsWithTheMirror) {
  testkit::TwoLoops t;
  testkit::FakeCoreControl control;  // engine thread once the stream exists
  auto stream = t.onEngine([&] { return std::make_unique<TrafficStatsStream>(t.engine.get_executor(), control); });
  std::vector<std::int64_t> seen;  // GUI thread only
  std::atomic<bool> projectedOffEngine{false};
  std::atomic<bool> deliveredOffGui{false};
  std::atomic<int> projections{0};
  auto handle = t.onEngine([&] {
    return snapshot_bridge::mirror(
        t.engine.get_executor(), *stream,
        [&](const TrafficStats& s) {
          ++projections;
          if (std::this_thread::get_id() != t.engineThread()) projectedOffEngine = true;
          return s.downloadRate - s.uploadRate;
        },
        t.post(),
        [&](std::int64_t v) {
          if (std::this_thread::get_id() != t.guiThread()) deliveredOffGui = true;
          seen.push_back(v);
        });
  });
  // Mirroring starts the core's stream; nothing is posted before a sample.
  EXPECT_EQ(t.onEngine([&] { return control.opened; }), 1);
  t.drain();
  EXPECT_TRUE(t.onGui([&] { return seen.empty(); }));

  for (int i = 1; i <= 100; ++i) asio::post(t.engine, [&control, i] { control.emit(TrafficStats{i, 3 * i}); });
  t.drain();
  std::vector<std::int64_t> expected;
  for (int i = 1; i <= 100; ++i) expected.push_back(2 * i);
  EXPECT_EQ(t.onGui([&] { return seen; }), expected);
  EXPECT_FALSE(projectedOffEngine.load());
  EXPECT_FALSE(deliveredOffGui.load());

  t.onGui([&] {
    handle.close();
    return 0;
  });
  t.drain();
  // The listener left on the engine loop, which ended the core's stream.
  EXPECT_FALSE(t.onEngine([&] { return stream->running(); }));
  EXPECT_EQ(t.onEngine([&] { return control.live; }), 0);
  const int projected = projections.load();
  t.onEngine([&] {
    control.emit(TrafficStats{1000, 1000});  // a late sample of the old stream
    return 0;
  });
  t.drain();
  EXPECT_EQ(projections.load(), projected);
  EXPECT_EQ(t.onGui([&] { return seen.size(); }), expected.size());
  t.onEngine([&] {
    stream.reset();
    return 0;
  });
}

}  // namespace
}  // namespace traffic_stats_mirror_test
}  // namespace talpex
