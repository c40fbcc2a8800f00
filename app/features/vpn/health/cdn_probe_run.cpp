/*
 * Starts one probe coroutine per candidate and suspends the caller until the outcome can be
 * chosen. The coroutines share ownership of one Run record, in which finished and answered use the
 * candidates' indices. Whichever event settles the wait, a probe or the grace timer, calls
 * decide(), and the caller then reads the pick. Later probes see the decided flag and leave the
 * record unchanged.
 */
#include "app/features/vpn/health/cdn_probe_run.h"

#include <memory>
#include <utility>

#include "app/core/runtime/one_shot_waiter.h"
#include "app/core/runtime/spawn.h"
#include "app/core/runtime/tick_timer.h"

namespace talpex::cdn_probe_run {

namespace {

struct Run {
  Run(Clock& clock, Executor executor, std::vector<std::string> tags)
      : candidates(std::move(tags)),
        finished(candidates.size(), false),
        answered(candidates.size(), false),
        grace(clock, std::move(executor)) {}

  std::vector<std::string> candidates;
  std::vector<bool> finished;
  std::vector<bool> answered;
  bool unobserved = false;
  bool decided = false;
  OneShotWaiter waiter;
  TickTimer grace;

  void decide() {
    decided = true;
    grace.cancel();
    waiter.wake();
  }

  // Whether the wait may stop now.
  bool settled() const {
    std::size_t done = 0;
    for (bool f : finished) done += f ? 1 : 0;
    if (done == candidates.size()) return true;
    // With the first candidate failed, the second running and the third answered, the scan stops
    // at the second: it could still win, so the wait goes on.
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (answered[i]) return true;  // the first answer: every earlier one finished
      if (!finished[i]) return false;
    }
    return false;
  }

  bool anyAnswer() const {
    for (bool a : answered) {
      if (a) return true;
    }
    return false;
  }

  Pick pick() const {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (answered[i]) return Pick{candidates[i], false};
    }
    // Reached only once all candidates have finished without an answer; a single unobserved
    // outcome is enough to withhold allDown.
    return Pick{std::nullopt, !unobserved};
  }
};

Task<void> probeOne(std::shared_ptr<Run> run, Probe probe, std::size_t index, Duration grace) {
  ProbeOutcome outcome;
  try {
    auto call = probe(run->candidates[index]);
    outcome = co_await std::move(call);
  } catch (const std::exception&) {
    // A probe that throws still counts as finished, so it cannot hold up the run.
    outcome = ProbeOutcome{};
  }
  if (run->decided) co_return;
  run->finished[index] = true;
  if (!outcome.observed) run->unobserved = true;
  if (outcome.delay) run->answered[index] = true;
  if (run->settled()) {
    run->decide();
  } else if (run->anyAnswer() && !run->grace.armed()) {
    // The timer belongs to the Run, so a strong pointer in its callback would form an ownership
    // cycle.
    std::weak_ptr<Run> weak = run;
    run->grace.once(grace, [weak] {
      if (auto r = weak.lock(); r && !r->decided) r->decide();
    });
  }
}

}  // namespace

Task<Pick> run(Executor executor, Clock& clock, std::vector<std::string> candidates, Probe probe, Duration grace) {
  auto state = std::make_shared<Run>(clock, executor, std::move(candidates));
  // Without candidates no probe would ever call decide(), so waiting would not end.
  if (state->candidates.empty()) co_return Pick{};
  for (std::size_t i = 0; i < state->candidates.size(); ++i) {
    spawn::start(executor, probeOne(state, probe, i, grace));
  }
  co_await state->waiter.wait(executor, asio::use_awaitable);
  co_return state->pick();
}

}  // namespace talpex::cdn_probe_run
