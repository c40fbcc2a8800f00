// An intent's task run on the engine loop, its failure handed back to the
// GUI through the bridge: the failure path in all its forms.
#include "app/core/runtime/intent.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <functional>
#include <string>
#include <vector>

namespace talpex {
namespace intent_test {
namespace {

// The engine loop, and the jobs handed to the GUI, which the test runs.
struct Bridge {
  // Nothing runs on this loop until a test calls run() on it, so work queued by start stays
  // pending and a test can look at the state before and after.
  asio::io_context engine;
  std::vector<std::function<void()>> guiJobs;
  std::vector<std::string> failures;  // what the GUI was told

  snapshot_bridge::Post post() {
    return [this](std::function<void()> job) { guiJobs.push_back(std::move(job)); };
  }
  intent::OnFailure onFailure() {
    return [this](const std::string& text) { failures.push_back(text); };
  }
  // Swaps the list out before running it: a job that posts another one then appends to a fresh
  // vector rather than to the one being iterated, and the newcomer waits for the next call.
  void runGui() {
    for (auto& job : std::exchange(guiJobs, {})) job();
  }
  // The engine goes first because its tasks are what fill guiJobs. A run() that ends for lack of
  // work leaves the io_context stopped, and a further run() would return at once, hence the
  // restart() before it.
  void settle() {
    engine.restart();
    engine.run();
    runGui();
  }
};

// Takes the exception by value, so it lives in the coroutine frame across the suspension. Awaiting
// the post forces one trip through the loop, which puts the rethrow on a later engine turn than
// the start of the task.
Task<void> failsWith(std::exception_ptr failure) {
  auto ex = co_await asio::this_coro::executor;
  auto step = asio::post(ex, asio::use_awaitable);
  co_await std::move(step);
  std::rethrow_exception(failure);
}

TEST(Intent, AFailureReachesTheGuiAsItsTextAndSuccessSendsNothing) {
  struct Case {
    const char* name;
    std::function<Task<void>()> make;
    std::vector<std::string> told;
  };
  const auto boom = std::make_exception_ptr(Error("boom"));
  const std::vector<Case> cases = {
      {"the task fails after a suspension", [boom] { return failsWith(boom); }, {"Exception: boom"}},
      {"the task fails before it suspends",
       []() -> Task<void> {
         // The co_return below is unreachable but makes this lambda a coroutine, so the throw
         // happens when the task's body runs. The TimeoutError case has no co_return: it is a
         // plain function that throws while the task is being made, before there is anything to
         // await.
         throw StateError("not signed in");
         co_return;
       },
       {"Bad state: not signed in"}},
      {"making the task fails", []() -> Task<void> { throw TimeoutError("no answer", std::chrono::seconds(3)); },
       {"TimeoutException after 0:00:03.000000: no answer"}},
      {"a foreign exception", [] { return failsWith(std::make_exception_ptr(std::runtime_error("odd"))); },
       {"odd"}},
      {"a cancellation is no failure",
       [] {
         // operation_aborted is how asio reports a cancelled operation, so the GUI must be told
         // nothing, the same as for success.
         return failsWith(std::make_exception_ptr(boost::system::system_error(asio::error::operation_aborted)));
       },
       {}},
      {"success", []() -> Task<void> { co_return; }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bridge b;
    intent::start(b.engine.get_executor(), b.post(), c.make, b.onFailure());
    EXPECT_TRUE(b.failures.empty());  // only through the GUI's own loop
    b.settle();
    EXPECT_EQ(b.failures, c.told);
    // One settle() ran a single batch of jobs, so an empty list here means no job queued a second
    // one.
    EXPECT_TRUE(b.guiJobs.empty());
  }
}

TEST(Intent, TheTextIsChosenOnTheEngineAndABrokenChoiceFallsBackToTheFailuresOwn) {
  Bridge b;
  std::vector<std::string> uncaught;
  // The handler is global and captures a local vector by reference, so it has to be replaced
  // before this test returns.
  spawn::setUncaughtHandler([&](std::exception_ptr e) { uncaught.push_back(errors::describe(e)); });
  int described = 0;
  intent::start(
      b.engine.get_executor(), b.post(), [] { return failsWith(std::make_exception_ptr(Error("raw"))); },
      b.onFailure(), [&](const std::exception_ptr&) -> std::string {
        ++described;
        return "Could not connect";
      });
  intent::start(
      b.engine.get_executor(), b.post(), [] { return failsWith(std::make_exception_ptr(Error("raw"))); },
      b.onFailure(), [](const std::exception_ptr&) -> std::string { throw FormatError("no table"); });
  // Runs the engine alone. The describer has then been called once while the GUI has heard
  // nothing, which places the choice of text on the engine side and only the telling on the GUI
  // side.
  b.engine.run();
  EXPECT_EQ(described, 1);
  EXPECT_TRUE(b.failures.empty());
  b.runGui();
  // The second intent's describer threw, so its failure arrives with its own text, "Exception:
  // raw", while the describer's FormatError goes to the uncaught handler instead of getting lost.
  EXPECT_EQ(b.failures, (std::vector<std::string>{"Could not connect", "Exception: raw"}));
  EXPECT_EQ(uncaught, (std::vector<std::string>{"FormatException: no table"}));
  spawn::setUncaughtHandler({});
}

TEST(Intent, StartsInlineUpToItsFirstSuspension) {
  Bridge b;
  std::vector<std::string> order;
  // start is called from inside a running handler, which is what lets the task begin at once. Its
  // body has no suspension, so it finishes before start returns and "intent" precedes "after
  // start".
  asio::post(b.engine, [&] {
    intent::start(
        b.engine.get_executor(), b.post(),
        [&]() -> Task<void> {
          order.push_back("intent");
          co_return;
        },
        b.onFailure());
    order.push_back("after start");
  });
  b.settle();
  EXPECT_EQ(order, (std::vector<std::string>{"intent", "after start"}));
}

}  // namespace
}  // namespace intent_test
}  // namespace talpex
