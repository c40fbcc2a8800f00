// Work the engine has done on the GUI thread: values and failures come back
// to the engine loop; waits that end first, a close and an engine that has
// gone leave the GUI's late result without effect.
#include "app/core/runtime/gui_call.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "app/core/runtime/spawn.h"
#include "testing/task_outcome.h"
#include "testing/two_loops.h"

namespace talpex {
namespace gui_call_test {
namespace {

using testkit::TaskOutcome;
using testkit::TwoLoops;

// The GUI thread held until release(), so that a call stays out.
struct HeldGui {
  explicit HeldGui(asio::io_context& gui) {
    asio::post(gui, [held = released.get_future().share()] { held.wait(); });
  }
  ~HeldGui() { release(); }
  void release() {
    if (!done) released.set_value();
    done = true;
  }
  std::promise<void> released;
  bool done = false;
};

Task<bool> finished(Task<void> task) {
  co_await std::move(task);
  co_return true;
}

// Waits (from the test thread) until the task started on the engine ended.
template <typename T>
TaskOutcome<T> await(TwoLoops& t, const std::shared_ptr<TaskOutcome<T>>& out) {
  for (int i = 0; i < 2000 && !t.onEngine([&] { return out->done; }); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return t.onEngine([&] { return *out; });
}

TEST(GuiCallTest, RunsTheWorkOnTheGuiThreadAndHandsItsValueOrItsFailureBack) {
  TwoLoops t;
  auto calls = t.onEngine([&] { return std::make_unique<GuiCall>(t.engine.get_executor(), t.guiExecutor()); });
  auto value = t.onEngine([&] {
    return testkit::launch(t.engine.get_executor(), calls->run<std::thread::id>([] { return std::this_thread::get_id(); }));
  });
  auto failure = t.onEngine([&] {
    return testkit::launch(t.engine.get_executor(), calls->run<int>([]() -> int { throw TypeError("no window"); }));
  });
  bool ranOnGui = false;  // written on the GUI thread, read after the call ended
  auto done = t.onEngine([&] {
    return testkit::launch(t.engine.get_executor(), finished(calls->run<void>([&] { ranOnGui = true; })));
  });
  EXPECT_EQ(await(t, value).value, t.guiThread());
  const auto failed = await(t, failure);
  EXPECT_THROW(failed.rethrow(), TypeError);
  EXPECT_EQ(failed.errorText(), "TypeError: no window");
  EXPECT_EQ(await(t, done).value, true);
  EXPECT_TRUE(ranOnGui);
  EXPECT_EQ(t.onEngine([&] { return calls->pending(); }), 0u);
  t.onEngine([&] {
    calls.reset();
    return 0;
  });
}

TEST(GuiCallTest, AWaitGivenUpOrClosedEndsAtOnceAndTheLateResultChangesNothing) {
  TwoLoops t;
  auto calls = t.onEngine([&] { return std::make_unique<GuiCall>(t.engine.get_executor(), t.guiExecutor()); });
  HeldGui held(t.gui);
  asio::cancellation_signal giveUp;
  std::atomic<int> guiRuns{0};
  auto cancelled = t.onEngine([&] {
    return testkit::launch(t.engine.get_executor(), calls->run<int>([&] { return ++guiRuns; }), giveUp.slot());
  });
  auto closed = t.onEngine([&] {
    return testkit::launch(t.engine.get_executor(), calls->run<int>([&] { return ++guiRuns; }));
  });
  EXPECT_EQ(t.onEngine([&] { return calls->pending(); }), 2u);
  t.onEngine([&] {
    giveUp.emit(asio::cancellation_type::terminal);
    return 0;
  });
  EXPECT_EQ(await(t, cancelled).errorText(), "Cancelled: GUI call abandoned");
  t.onEngine([&] {
    calls->close();
    return 0;
  });
  EXPECT_EQ(await(t, closed).errorText(), "Cancelled: GUI call abandoned");
  auto refused = t.onEngine([&] { return testkit::launch(t.engine.get_executor(), calls->run<int>([] { return 0; })); });
  EXPECT_THROW(await(t, refused).rethrow(), StateError);
  // The GUI gets to the two calls only now; their results land nowhere.
  held.release();
  t.drain();
  EXPECT_EQ(guiRuns.load(), 2);
  EXPECT_EQ(t.onEngine([&] { return calls->pending(); }), 0u);
  t.onEngine([&] {
    calls.reset();
    return 0;
  });
}

TEST(GuiCallTest, WithoutAGuiEveryCallFails) {
  asio::io_context engine;
  GuiCall calls(engine.get_executor(), nullptr);
  auto out = testkit::launch(engine.get_executor(), calls.run<int>([] { return 1; }));
  engine.run();
  ASSERT_TRUE(out->done);
  EXPECT_THROW(out->rethrow(), StateError);
}

TEST(GuiCallTest, AResultComingBackAfterTheEngineEndedIsDropped) {
  TwoLoops t;  // only its GUI thread is used
  auto engine = std::make_unique<asio::io_context>();
  EngineGate gate(engine->get_executor());
  auto calls = std::make_unique<GuiCall>(gate, t.guiExecutor());
  HeldGui held(t.gui);
  auto out = testkit::launch(engine->get_executor(), calls->run<int>([] { return 7; }));
  engine->poll();
  EXPECT_FALSE(out->done);
  // The engine ends for good as Engine::stop ends it: calls closed, loop
  // stopped, gate closed; then everything is freed.
  calls->close();
  engine->stop();
  gate.close();
  calls.reset();
  engine.reset();  // the suspended caller goes with its loop
  held.release();
  t.drain();  // the GUI's result is offered to a closed gate
  EXPECT_FALSE(gate.post([] {}));
}

}  // namespace
}  // namespace gui_call_test
}  // namespace talpex
