// The engine's composition root: its loop runs on a thread of its own, stop
// tears it down and joins that thread with work of every kind still out, and
// nothing offered afterwards runs or touches the gone loop.
#include "app/ui/shell/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "app/core/api/edge/shared_preferences_edge_ip_store.h"
#include "app/core/runtime/thread_call.h"
#include "app/features/auth/state/auth_snapshot.h"
#include "app/features/vpn/providers/vpn_snapshot.h"
#include "testing/task_outcome.h"
#include "testing/two_loops.h"
#include "tests/ui/shell/engine_fixture.h"

namespace talpex {
namespace engine_test {
namespace {

using namespace std::chrono_literals;

// Set on the thread that ran mark(); the flag goes up when that thread ends.
struct ThreadEnd {
  std::atomic<bool>* ended = nullptr;
  ~ThreadEnd() {
    if (ended) *ended = true;
  }
};
thread_local ThreadEnd threadEnd;

struct Token {
  explicit Token(std::atomic<int>& gone) : gone(gone) {}
  ~Token() { ++gone; }
  std::atomic<int>& gone;
};

// An Engine over collaborators of the test's own, on the system clock: its
// timers (minutes and hours away) never fire here, and the backend client's
// dialler fails at once, so nothing dials out. (A virtual clock would keep
// the timers' waits outside the loop, past the loop's end.)
class EngineTest : public enginetest::EngineFixture {
 protected:
  Engine::Options options() {
    auto o = baseOptions();
    o.gui = gui.guiExecutor();
    o.apiClient = offlineApiClient();
    return o;
  }

  testkit::TwoLoops gui;  // its GUI thread plays the desktop's
};

TEST_F(EngineTest, RunsItsLoopOnItsOwnThreadAndStopJoinsIt) {
  Engine engine(options());
  std::atomic<int> gone{0};
  // Accepted before start, run once the loop runs.
  EXPECT_TRUE(engine.post([] {}));
  engine.start();
  engine.start();  // once is enough
  EXPECT_TRUE(engine.running());
  std::atomic<bool> loopThreadEnded{false};
  const auto loopThread = onLoop(engine, [&] {
    threadEnd.ended = &loopThreadEnded;
    return std::this_thread::get_id();
  });
  EXPECT_NE(loopThread, std::this_thread::get_id());
  EXPECT_FALSE(engine.runningInLoop());
  EXPECT_TRUE(onLoop(engine, [&] { return engine.runningInLoop(); }));
  // Stopping from the loop itself would wait for itself.
  EXPECT_TRUE(onLoop(engine, [&] {
    try {
      engine.stop();
    } catch (const StateError&) {
      return true;
    }
    return false;
  }));

  engine.stop();
  EXPECT_TRUE(loopThreadEnded.load());  // joined: the thread is over
  EXPECT_FALSE(engine.running());
  bool ran = false;
  EXPECT_FALSE(engine.post([&ran, token = std::make_shared<Token>(gone)] { ran = true; }));
  EXPECT_EQ(gone.load(), 1);  // dropped at once, on this thread
  EXPECT_FALSE(engine.runIntent([]() -> Task<void> { co_return; }, [](const std::string&) {}));
  EXPECT_FALSE(engine.gate().post([] {}));
  EXPECT_FALSE(ran);
  engine.stop();  // idempotent
  EXPECT_THROW(engine.start(), StateError);
}

TEST_F(EngineTest, StopsWithStateMirroredAndWorkOfEveryKindStillOut) {
  auto engine = std::make_unique<Engine>(options());
  engine->start();
  std::vector<AuthSnapshot> auth;   // GUI thread
  std::vector<VpnSnapshot> tunnel;  // GUI thread
  auto mirrors = onLoop(*engine, [&] {
    // Holders with timers of their own: the node-list check, the reports,
    // the edge upkeep of the backend client.
    engine->vpn().vpn();
    engine->state().subscription();
    std::pair<MirrorHandle, MirrorHandle> m{
        snapshot_bridge::mirror(engine->gate(), engine->state().auth()->state(), AuthSnapshot::of, engine->toGui(),
                                [&](const AuthSnapshot& s) { auth.push_back(s); }),
        snapshot_bridge::mirror(engine->gate(), engine->vpn().vpn().observable(), VpnSnapshot::of, engine->toGui(),
                                [&](const VpnSnapshot& s) { tunnel.push_back(s); })};
    return m;
  });
  gui.drain();
  EXPECT_EQ(gui.onGui([&] { return auth.size() + tunnel.size(); }), 2u);

  // A GUI call the GUI never gets to: its thread is held.
  std::promise<void> releaseGui;
  asio::post(gui.gui, [held = releaseGui.get_future().share()] { held.wait(); });
  auto guiCall =
      onLoop(*engine, [&] { return testkit::launch(engine->executor(), engine->gui().run<int>([] { return 1; })); });
  // A blocking job that comes back only while the engine is stopping.
  std::promise<void> releaseJob;
  std::atomic<bool> jobResumed{false};
  onLoop(*engine, [&] {
    spawn::start(engine->executor(), spawn::invoke([&, held = releaseJob.get_future().share()]() -> Task<void> {
                   auto job = thread_call::run<int>([held] {
                     held.wait();
                     return 2;
                   });
                   co_await std::move(job);
                   jobResumed = true;
                 }));
    return 0;
  });
  std::thread releaser([&] {
    std::this_thread::sleep_for(100ms);
    releaseJob.set_value();
  });
  engine->stop();
  releaser.join();
  EXPECT_TRUE(jobResumed.load());  // the loop ran until the job was back
  EXPECT_TRUE(guiCall->done);
  EXPECT_EQ(guiCall->errorText(), "Cancelled: GUI call abandoned");

  // The GUI gets to the call whose result no loop takes any more, and lets
  // go of its mirrors after the engine has gone.
  engine.reset();
  releaseGui.set_value();
  gui.onGui([&] {
    mirrors.first.close();
    mirrors.second.close();
    return 0;
  });
  gui.drain();
}

TEST_F(EngineTest, AJobThatDoesNotComeBackInTimeFindsItsLoopStillThere) {
  auto o = options();
  o.jobWait = 50ms;
  auto engine = std::make_unique<Engine>(std::move(o));
  engine->start();
  std::promise<void> release;
  std::atomic<bool> finished{false};
  onLoop(*engine, [&] {
    spawn::start(engine->executor(), spawn::invoke([&, held = release.get_future().share()]() -> Task<void> {
                   auto job = thread_call::run<int>([held, &finished] {
                     held.wait();
                     finished = true;
                     return 3;
                   });
                   co_await std::move(job);
                 }));
    return 0;
  });
  engine->stop();  // waits 50 ms for the job, not for its end
  engine.reset();
  // The job ends now and posts its result into the loop the engine left behind.
  release.set_value();
  for (int i = 0; i < 500 && !finished.load(); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_TRUE(finished.load());
}

TEST_F(EngineTest, AnIntentRunsOnTheLoopAndItsFailureReachesTheGuiThread) {
  Engine engine(options());
  engine.start();
  std::promise<std::pair<std::string, std::thread::id>> told;
  std::atomic<bool> madeOnLoop{false};
  EXPECT_TRUE(engine.runIntent(
      [&]() -> Task<void> {
        madeOnLoop = engine.runningInLoop();
        co_await engine.state().locale()->setLocale("de");  // engine objects, on their loop
        throw Error("the intent failed");
      },
      [&](const std::string& text) {
        told.set_value({text, std::this_thread::get_id()});
      }));
  const auto [text, thread] = told.get_future().get();
  EXPECT_EQ(text, "Exception: the intent failed");
  EXPECT_EQ(thread, gui.guiThread());
  EXPECT_TRUE(madeOnLoop.load());
  engine.stop();
}

}  // namespace
}  // namespace engine_test
}  // namespace talpex
