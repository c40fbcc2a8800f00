// The traffic-rate stream: the control's stream runs only while someone
// listens, and listeners may leave or join while a sample is handed out.
#include "app/features/vpn/providers/traffic_stats_stream.h"
#include "testing/fake_core_control.h"

#include <gtest/gtest.h>

namespace talpex {
namespace traffic_stats_stream_test {
namespace {

using FakeControl = testkit::FakeCoreControl;

TEST(TrafficStatsStreamTest, RunsWhileSomeoneListensAndEndsAfterTheLast) {
  // The control outlives the loop: a stream's last subscription is released
  // by a handler that the loop's destructor may be the one to drop.
  FakeControl control;
  asio::io_context io;
  TrafficStatsStream stream(io.get_executor(), control);
  std::vector<TrafficStats> first, second;
  auto a = stream.listen([&](const TrafficStats& s) { first.push_back(s); });
  auto b = stream.listen([&](const TrafficStats& s) { second.push_back(s); });
  EXPECT_EQ(control.opened, 1);
  control.emit(TrafficStats{10, 20});
  a.reset();
  control.emit(TrafficStats{30, 40});
  EXPECT_EQ(first.size(), 1u);
  EXPECT_EQ(second.size(), 2u);
  EXPECT_TRUE(stream.running());
  b.reset();
  EXPECT_FALSE(stream.running());
  io.run();
  EXPECT_EQ(control.live, 0);
  // A new listener starts a new stream.
  auto c = stream.listen([](const TrafficStats&) {});
  EXPECT_EQ(control.opened, 2);
}

TEST(TrafficStatsStreamTest, TheLastListenerMayLeaveFromInsideItsCall) {
  FakeControl control;
  asio::io_context io;
  TrafficStatsStream stream(io.get_executor(), control);
  int calls = 0;
  TrafficStatsStream::Handle handle;
  TrafficStatsStream::Handle other;
  handle = stream.listen([&](const TrafficStats&) {
    ++calls;
    other.reset();  // removed before its turn in this round: not called
    handle.reset();
  });
  other = stream.listen([&](const TrafficStats&) { ++calls; });
  control.emit(TrafficStats{1, 1});
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(stream.running());
  // The control's subscription is released from the loop, not inside its own call.
  EXPECT_EQ(control.live, 1);
  io.run();
  EXPECT_EQ(control.live, 0);
}

}  // namespace
}  // namespace traffic_stats_stream_test
}  // namespace talpex
