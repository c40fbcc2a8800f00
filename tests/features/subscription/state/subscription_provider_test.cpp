/*
 * Drives SubscriptionNotifier on virtual time against a repository that answers from a script, and
 * checks its retries, the states it shows and the control data it hands on. A test queues steps,
 * starts a load and then runs the clock, which lets the retry waits pass without real delay. Steps
 * can be held at a gate, so that a reset or a second load falls between a request and its answer.
 * Listeners and hooks record what happened in the fixture's vectors, which the tests compare at
 * the end.
 */
#include "app/features/subscription/state/subscription_provider.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/one_shot_waiter.h"
#include "testing/task_outcome.h"
#include "testing/virtual_clock.h"

namespace talpex {
namespace subscription_provider_test {
namespace {

using namespace std::chrono_literals;
using Kind = SubscriptionNotifier::State::Kind;

Subscription plan(const std::string& status, Json control = nullptr) {
  Json json = {{"status", status}};
  // Without a control the key is left out altogether rather than set to null.
  if (!control.is_null()) json["control"] = std::move(control);
  return Subscription::fromJson(json);
}

// Answers from a script, each optionally held until the test releases it.
class ScriptedRepository : public SubscriptionRepository {
 public:
  struct Step {
    std::optional<Subscription> answer;
    std::string failure;  // an Error with this message when there is no answer
    // Null lets the step answer at once; otherwise the answer waits until the test wakes this.
    std::shared_ptr<OneShotWaiter> gate = nullptr;
  };
  static Step ok(Subscription s) { return Step{std::move(s), "", nullptr}; }
  static Step fail(std::string message) { return Step{std::nullopt, std::move(message), nullptr}; }

  // The base gets a null client, which is enough because getSubscription is overridden here and
  // never reaches it.
  explicit ScriptedRepository(Clock& clock) : SubscriptionRepository(nullptr), _clock(clock) {}

  void add(Step step) { _script.push_back(std::move(step)); }
  // The script's copy of the step and the caller share one gate, so waking the returned pointer
  // releases the queued answer.
  std::shared_ptr<OneShotWaiter> addHeld(Step step) {
    step.gate = std::make_shared<OneShotWaiter>();
    add(step);
    return step.gate;
  }

  // The call time is noted before any wait, so it marks when the attempt began. The step is taken
  // off the script before the coroutine suspends; overlapping calls therefore each get their own
  // step, in call order.
  Task<Subscription> getSubscription() override {
    calledAt.push_back(_clock.steadyNow());
    if (_script.empty()) throw Error("script ran out");
    Step step = std::move(_script.front());
    _script.pop_front();
    if (step.gate) co_await step.gate->wait(co_await asio::this_coro::executor, asio::use_awaitable);
    if (!step.answer) throw Error(step.failure);
    co_return *step.answer;
  }

  std::vector<SteadyTime> calledAt;

 private:
  Clock& _clock;
  std::deque<Step> _script;
};

struct Handoff {
  std::optional<Json> control;
  std::uint64_t generation;
};

// Member order matters: the clock needs io, the repository needs the clock, and the notifier's
// hooks write to the members declared above it.
struct SubscriptionNotifierTest : ::testing::Test {
  asio::io_context io;
  testkit::VirtualClock clock{io};
  std::shared_ptr<ScriptedRepository> repository = std::make_shared<ScriptedRepository>(clock);
  // Stands for the coordinator's generation; the first hook reads it and tests change it in the
  // middle of a load.
  std::uint64_t generation = 0;
  std::vector<Handoff> handoffs;
  std::vector<std::string> console;
  std::shared_ptr<SubscriptionNotifier> notifier = std::make_shared<SubscriptionNotifier>(
      repository, io.get_executor(), clock, [this](const std::string& line) { console.push_back(line); },
      SubscriptionNotifier::ControlHooks{[this] { return generation; },
                                         [this](const std::optional<Json>& control, std::uint64_t gen) {
                                           handoffs.push_back({control, gen});
                                         }});
  std::vector<Kind> seen;
  ListenHandle watch = notifier->state().listen([this](const auto&, const auto& next) { seen.push_back(next.kind()); });

  std::shared_ptr<testkit::TaskOutcome<std::optional<Subscription>>> load(bool preservePrevious) {
    return testkit::launch(io.get_executor(), notifier->loadSubscription(preservePrevious));
  }
  // Runs virtual time through pending retry waits as well, so a load that is not held at a gate is
  // finished afterwards.
  void settle() { clock.runUntilIdle(); }
  // A loaded subscription to start from; forgets what that load showed.
  void loadFirst(const std::string& status) {
    repository->add(ScriptedRepository::ok(plan(status)));
    load(false);
    settle();
    seen.clear();
    handoffs.clear();
    repository->calledAt.clear();
  }
  std::string shownStatus() const {
    const auto& state = notifier->state().get();
    if (!state.hasData()) return "<" + std::to_string(static_cast<int>(state.kind())) + ">";
    return state.value() ? state.value()->status : "<none>";
  }
};

TEST_F(SubscriptionNotifierTest, StartsAsDataWithoutASubscription) {
  EXPECT_TRUE(notifier->state().get().hasData());
  EXPECT_EQ(notifier->state().get().value(), std::nullopt);
  EXPECT_FALSE(notifier->lastLoadFailed());
}

TEST_F(SubscriptionNotifierTest, BackendDownTwiceThenUpRetriesAfterOneAndThreeSeconds) {
  repository->add(ScriptedRepository::fail("down 1"));
  repository->add(ScriptedRepository::fail("down 2"));
  repository->add(ScriptedRepository::ok(plan("ACTIVE", Json{{"nodesVersion", 4}})));
  const auto start = clock.steadyNow();
  auto out = load(false);
  clock.poll();    // the first attempt failed; the second waits for its second
  generation = 1;  // read again before each attempt
  settle();

  ASSERT_TRUE(out->done);
  ASSERT_TRUE(out->value && *out->value);
  EXPECT_EQ((*out->value)->status, "ACTIVE");
  // Waits of 1 s and then 3 s put the attempts at 0, 1 and 4 s.
  EXPECT_EQ(repository->calledAt, (std::vector<SteadyTime>{start, start + 1s, start + 4s}));
  // Loading is shown once for the whole load, not again for each retry.
  EXPECT_EQ(seen, (std::vector<Kind>{Kind::loading, Kind::data}));
  EXPECT_EQ(shownStatus(), "ACTIVE");
  EXPECT_FALSE(notifier->lastLoadFailed());
  ASSERT_EQ(handoffs.size(), 1u);
  EXPECT_EQ(handoffs[0].control, (Json{{"nodesVersion", 4}}));
  // The load began at generation 0, but the successful attempt started after the change to 1.
  EXPECT_EQ(handoffs[0].generation, 1);
  EXPECT_EQ(console.size(), 2u);
}

TEST_F(SubscriptionNotifierTest, ThreeFailuresKeepThePreviousOnlyWhenAskedAndThereIsOne) {
  struct Case {
    bool hasPrevious, preservePrevious;
    std::vector<Kind> seen;
    std::optional<std::string> returned;
  };
  // Only the first row has both a previous subscription and the wish to keep it, so it alone ends
  // in data without showing loading or an error.
  const std::vector<Case> cases = {
      {true, true, {Kind::data}, "ACTIVE"},
      {true, false, {Kind::loading, Kind::error}, std::nullopt},
      {false, true, {Kind::loading, Kind::error}, std::nullopt},
      {false, false, {Kind::loading, Kind::error}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "previous " << c.hasPrevious << ", preserve " << c.preservePrevious);
    // The rows share one notifier, so this drops what the row before left behind.
    notifier->reset();
    if (c.hasPrevious) loadFirst("ACTIVE");
    // Forgets the state change made by the reset, which would otherwise count as part of the load.
    seen.clear();
    // Exactly as many failures as attempts: a fourth call would fail with "script ran out" and
    // change the error text checked below.
    for (const char* failure : {"down 1", "down 2", "down 3"}) repository->add(ScriptedRepository::fail(failure));
    auto out = load(c.preservePrevious);
    settle();

    // The outer optional says that the task returned without throwing; the inner one may still be
    // empty.
    ASSERT_TRUE(out->done && out->value);
    EXPECT_EQ(out->value->has_value() ? std::optional((*out->value)->status) : std::nullopt, c.returned);
    EXPECT_EQ(seen, c.seen);
    // The flag is set even in the row where the previous subscription stays on show.
    EXPECT_TRUE(notifier->lastLoadFailed());
    EXPECT_TRUE(handoffs.empty());
    const auto& state = notifier->state().get();
    if (state.hasError()) {
      EXPECT_EQ(state.errorText(), "Exception: down 3");
      EXPECT_THROW(std::rethrow_exception(state.failure()), Error);
    }
  }
}

TEST_F(SubscriptionNotifierTest, NoLoadingStateWhileThePreviousIsKept) {
  loadFirst("ACTIVE");
  repository->add(ScriptedRepository::ok(plan("EXPIRED")));
  auto out = load(true);
  settle();
  ASSERT_TRUE(out->value && *out->value);
  EXPECT_EQ((*out->value)->status, "EXPIRED");
  EXPECT_EQ(seen, (std::vector<Kind>{Kind::data}));
  EXPECT_EQ(shownStatus(), "EXPIRED");

  // A failure of the first attempt does not show loading either; the retry wins.
  seen.clear();
  repository->add(ScriptedRepository::fail("down"));
  repository->add(ScriptedRepository::ok(plan("ACTIVE")));
  load(true);
  settle();
  EXPECT_EQ(seen, (std::vector<Kind>{Kind::data}));
  EXPECT_EQ(shownStatus(), "ACTIVE");
  EXPECT_FALSE(notifier->lastLoadFailed());
}

TEST_F(SubscriptionNotifierTest, AnAnswerHeldAcrossResetChangesNothingButStillHandsItsControlOn) {
  loadFirst("ACTIVE");
  auto gate = repository->addHeld(ScriptedRepository::ok(plan("EXPIRED", Json{{"reconnectBefore", 7}})));
  // Keeping the previous shows no loading state, so whatever is seen later comes from the reset or
  // the held answer.
  auto out = load(true);
  settle();
  generation = 1;     // the sign-out advances the coordinator's generation ...
  notifier->reset();  // ... and invalidates the subscription
  gate->wake();
  settle();

  ASSERT_TRUE(out->done && out->value);
  // The load ends normally but returns nothing, because its answer belongs to the time before the
  // reset.
  EXPECT_EQ(*out->value, std::nullopt);
  EXPECT_EQ(seen, (std::vector<Kind>{Kind::data}));  // the reset's data(none) only
  EXPECT_EQ(shownStatus(), "<none>");
  ASSERT_EQ(handoffs.size(), 1u);
  EXPECT_EQ(handoffs[0].control, (Json{{"reconnectBefore", 7}}));
  EXPECT_EQ(handoffs[0].generation, 0);  // the coordinator drops it by this

  // The next load after the reset applies as usual.
  repository->add(ScriptedRepository::ok(plan("ACTIVE")));
  load(false);
  settle();
  EXPECT_EQ(shownStatus(), "ACTIVE");
}

TEST_F(SubscriptionNotifierTest, AFailureHeldAcrossResetSetsNeitherStateNorTheFailedFlag) {
  // Only the first failure is held; the two behind it make sure that no further attempt could
  // succeed and set a state.
  auto gate = repository->addHeld(ScriptedRepository::fail("down 1"));
  repository->add(ScriptedRepository::fail("down 2"));
  repository->add(ScriptedRepository::fail("down 3"));
  auto out = load(false);
  settle();
  notifier->reset();
  gate->wake();
  settle();
  ASSERT_TRUE(out->done && out->value);
  EXPECT_EQ(*out->value, std::nullopt);
  EXPECT_FALSE(notifier->lastLoadFailed());
  // Loading comes from the start of the load and data from the reset; the late failure adds no
  // error state.
  EXPECT_EQ(seen, (std::vector<Kind>{Kind::loading, Kind::data}));
  EXPECT_EQ(shownStatus(), "<none>");
}

TEST_F(SubscriptionNotifierTest, OfTwoOverlappingLoadsTheLastToFinishSetsTheState) {
  auto first = repository->addHeld(ScriptedRepository::ok(plan("FIRST")));
  auto second = repository->addHeld(ScriptedRepository::ok(plan("SECOND")));
  load(false);
  load(false);
  settle();
  // Released in reverse order, so the load that began first finishes last and its "FIRST" replaces
  // "SECOND".
  second->wake();
  settle();
  first->wake();
  settle();
  EXPECT_EQ(shownStatus(), "FIRST");
  // Neither plan carries a control, yet the hook runs for both answers.
  EXPECT_EQ(handoffs.size(), 2u);
}

}  // namespace
}  // namespace subscription_provider_test
}  // namespace talpex
