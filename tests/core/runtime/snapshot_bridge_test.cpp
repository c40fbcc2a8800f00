// Engine state mirrored to a GUI thread: two real threads, each with its own
// loop, as the desktop program runs them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "app/core/runtime/snapshot_bridge.h"
#include "app/features/auth/state/auth_snapshot.h"
#include "testing/two_loops.h"

namespace snapshot_bridge_test {

using namespace talpex;
using namespace std::chrono_literals;

using testkit::TwoLoops;

TEST(SnapshotBridge, DeliversTheCurrentValueAndEveryChangeInOrderOnTheGuiThread) {
  TwoLoops t;
  Observable<int> source(0);
  std::vector<int> seen;  // GUI thread only
  std::atomic<bool> offThread{false};
  const auto guiId = t.onGui([] { return std::this_thread::get_id(); });
  auto handle = t.onEngine([&] {
    return snapshot_bridge::mirror(
        t.engine.get_executor(), source, [](int v) { return v * 10; }, t.post(),
        [&](int v) {
          if (std::this_thread::get_id() != guiId) offThread = true;
          seen.push_back(v);
        });
  });
  // Changes arrive while the GUI thread is busy with earlier ones.
  for (int i = 1; i <= 200; ++i) {
    asio::post(t.engine, [&source, i] { source.set(i); });
  }
  t.drain();
  std::vector<int> expected;
  for (int i = 0; i <= 200; ++i) expected.push_back(i * 10);
  EXPECT_EQ(t.onGui([&] { return seen; }), expected);
  EXPECT_FALSE(offThread.load());
  EXPECT_TRUE(handle.open());
  t.onGui([&] {
    handle.close();
    return 0;
  });
}

TEST(SnapshotBridge, NothingIsDeliveredAfterClose) {
  for (const bool fromGui : {true, false}) {
    SCOPED_TRACE(fromGui ? "closed on the GUI thread" : "closed on the engine loop");
    TwoLoops t;
    Observable<int> source(0);
    std::vector<int> seen;
    bool closed = false;  // GUI thread only
    std::atomic<int> lateDeliveries{0};
    std::atomic<int> projections{0};
    auto handle = t.onEngine([&] {
      return snapshot_bridge::mirror(
          t.engine.get_executor(), source,
          [&](int v) {
            ++projections;
            return v;
          },
          t.post(),
          [&](int v) {
            if (closed) ++lateDeliveries;
            seen.push_back(v);
          });
    });
    t.onGui([] { return 0; });  // the first value is in
    // The GUI thread is held while changes queue up for it.
    std::promise<void> release;
    auto held = release.get_future().share();
    asio::post(t.gui, [held] { held.wait(); });
    for (int i = 1; i <= 50; ++i) asio::post(t.engine, [&source, i] { source.set(i); });
    if (fromGui) {
      t.onEngine([] { return 0; });  // every change posted
      release.set_value();
      t.onGui([&] {
        handle.close();
        closed = true;
        return 0;
      });
    } else {
      t.onEngine([&] {
        handle.close();
        return 0;
      });
      release.set_value();
      t.onGui([&] { return closed = true; });
    }
    const int projected = t.onEngine([&] { return projections.load(); });
    for (int i = 51; i <= 60; ++i) asio::post(t.engine, [&source, i] { source.set(i); });
    t.drain();
    EXPECT_EQ(lateDeliveries.load(), 0);
    EXPECT_FALSE(handle.open());
    // The listener is gone: later changes are not even projected.
    EXPECT_EQ(projections.load(), projected);
    const auto got = t.onGui([&] { return seen; });
    if (fromGui) {
      EXPECT_EQ(got.size(), 51u);  // everything queued before the close
    } else {
      EXPECT_EQ(got, std::vector<int>{0});  // the queued changes were dropped
    }
  }
}

// A type that has a member named loginResponse cannot be the snapshot.
template <typename S>
concept HasLoginResponse = requires(S s) {
  s.loginResponse;
};

TEST(SnapshotBridge, SignInStateCrossesWithoutItsToken) {
  static_assert(!HasLoginResponse<AuthSnapshot>);
  TwoLoops t;
  Observable<AuthState> source(AuthState::signedOut());
  std::vector<AuthSnapshot> seen;
  auto handle = t.onEngine([&] {
    return snapshot_bridge::mirror(t.engine.get_executor(), source, AuthSnapshot::of, t.post(),
                                   [&](const AuthSnapshot& s) { seen.push_back(s); });
  });
  LoginResponse answer;
  answer.accessToken = "header.payload.signature";
  UserProfile profile;
  profile.email = "a@b.c";
  t.onEngine([&] {
    source.set(AuthState::signedIn(answer, profile));
    return 0;
  });
  t.drain();
  const auto got = t.onGui([&] { return seen; });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].isAuthenticated);
  EXPECT_TRUE(got[1].isAuthenticated);
  EXPECT_EQ(got[1].profile->email, "a@b.c");
  t.onGui([&] {
    handle.close();
    return 0;
  });
}

}  // namespace snapshot_bridge_test
