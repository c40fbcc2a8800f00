#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/api/edge/edge_channel.h"
#include "app/core/runtime/clock.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/one_shot_waiter.h"
#include "app/core/runtime/spawn.h"

namespace talpex::edge_failover {

// The channels a connect races, in race order: only "tls" channels; banned
// ones dropped unless that leaves none; stably by priority; the active
// channel (when set and not banned) moved to the front.
std::vector<EdgeChannel> orderChannels(const std::vector<EdgeChannel>& channels,
                                       const std::set<std::string>& banned,
                                       const std::optional<std::string>& activeId);

template <typename T>
using RaceTask = std::function<Task<T>()>;

namespace detail {

template <typename T>
struct RaceState : std::enable_shared_from_this<RaceState<T>> {
  Executor executor;
  std::vector<RaceTask<T>> tasks;
  std::function<void(T)> onLoser;
  Duration stagger{};
  std::unique_ptr<Timer> timer;
  std::size_t started = 0;
  std::size_t finished = 0;
  bool settled = false;
  std::optional<T> value;
  std::exception_ptr error;      // the settled failure
  std::exception_ptr lastError;  // the last failure that arrived
  OneShotWaiter waiter;

  void settle() {
    settled = true;
    timer->cancel();
    waiter.wake();
  }

  void startNext() {
    if (settled || started == tasks.size()) return;
    const std::size_t index = started++;
    // Each racer runs on its own and is never aborted by the race; a loser's
    // value still arrives and goes to the loser action.
    spawn::start(executor, run(this->shared_from_this(), index));
    // The racer may have ended inline (and settled or started the next one).
    if (!settled && started < tasks.size()) {
      timer->start(stagger, [weak = this->weak_from_this()](boost::system::error_code ec) {
        if (ec) return;
        if (auto self = weak.lock()) self->startNext();
      });
    }
  }

  static Task<void> run(std::shared_ptr<RaceState> self, std::size_t index) {
    std::optional<T> got;
    std::exception_ptr failed;
    try {
      auto task = std::move(self->tasks[index]);
      auto racer = task();
      auto value = co_await std::move(racer);
      got.emplace(std::move(value));
    } catch (...) {
      failed = std::current_exception();
    }
    if (got) {
      if (self->settled) {
        if (self->onLoser) self->onLoser(std::move(*got));
      } else {
        self->value = std::move(got);
        self->settle();
      }
    } else {
      self->lastError = failed;
      if (!self->settled && self->started < self->tasks.size()) {
        // A failure does not wait for the stagger; it restarts from here.
        self->timer->cancel();
        self->startNext();
      }
    }
    ++self->finished;
    if (self->finished == self->tasks.size() && !self->settled) {
      self->error = self->lastError ? self->lastError
                                    : std::make_exception_ptr(StateError("happyEyeballsRace: all racers failed"));
      self->settle();
    }
  }
};

}  // namespace detail

// Starts tasks[0] at once and each next one `stagger` later, or at once
// when a running one fails; the first value wins. Tasks that lose run on to
// their end and their values go to `onLoser` (to destroy a socket, say).
// With no value at all it fails with the last error that arrived. No tasks:
// StateError "happyEyeballsRace: no tasks". The stagger runs on `clock`.
template <typename T>
Task<T> happyEyeballsRace(Clock& clock, std::vector<RaceTask<T>> tasks, std::function<void(T)> onLoser,
                          Duration stagger) {
  if (tasks.empty()) throw StateError("happyEyeballsRace: no tasks");
  auto state = std::make_shared<detail::RaceState<T>>();
  state->executor = co_await asio::this_coro::executor;
  state->tasks = std::move(tasks);
  state->onLoser = std::move(onLoser);
  state->stagger = stagger;
  state->timer = clock.makeTimer(state->executor);
  state->startNext();
  auto settled = state->waiter.wait(state->executor, asio::use_awaitable);
  co_await std::move(settled);
  if (state->error) std::rethrow_exception(state->error);
  co_return std::move(*state->value);
}

}  // namespace talpex::edge_failover
