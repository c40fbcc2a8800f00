/*
 * Runs subscription checks one at a time and decides when the next one comes. Both timers,
 * checkIfDue() and checkIfOlderThan() lead into check(), which loads, sets or clears the retry,
 * awaits the hand-on and then sets the poll again. Ticks go through `_checkOnTick`, so a released
 * or stopped watch starts nothing from them.
 */
#include "app/features/subscription/state/subscription_watch.h"

#include <algorithm>
#include <utility>

#include "app/core/runtime/awaited.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"

namespace talpex {

std::shared_ptr<SubscriptionWatch> SubscriptionWatch::create(Options options) {
  return std::shared_ptr<SubscriptionWatch>(new SubscriptionWatch(std::move(options)));
}

SubscriptionWatch::SubscriptionWatch(Options options)
    : _o(std::move(options)), _pollTimer(*_o.clock, _o.executor), _retryTimer(*_o.clock, _o.executor) {}

void SubscriptionWatch::_start(Task<void> task) { spawn::start(_o.executor, std::move(task)); }

TickTimer::Tick SubscriptionWatch::_checkOnTick() {
  return [weak = weak_from_this()] {
    if (auto self = weak.lock(); self && self->_running) self->_start(self->check());
  };
}

void SubscriptionWatch::stop() {
  _running = false;
  _pollTimer.cancel();
  _retryTimer.cancel();
}

Task<void> SubscriptionWatch::check() {
  // Held in the coroutine frame, so the watch outlives the waits below even when its owner lets
  // go.
  auto self = shared_from_this();
  // Single flight: a caller while a check runs does not wait for it.
  if (_checking) co_return;
  _checking = true;
  auto steps = spawn::invoke([this]() -> Task<void> {
    auto load = _o.subscription->loadSubscription(true);
    co_await std::move(load);
    // stop() may have come during the load; then neither the retry timer nor the freshness stamp
    // is touched.
    if (!_running) co_return;
    if (_o.subscription->lastLoadFailed()) {
      _scheduleRetry();
    } else {
      _lastSuccess = _o.clock->steadyNow();
      _cancelRetry();
    }
    if (_o.afterLoad) {
      auto handOn = _o.afterLoad();
      co_await std::move(handOn);
    }
  });
  auto run = awaited::failure(std::move(steps));
  const std::exception_ptr failure = co_await std::move(run);
  if (failure) debug_console::say(_o.console, "Subscription check failed: " + errors::describe(failure));
  // Reached after a failure too, because it was caught as a value; if it escaped, the flag would
  // stay set and later checks would return at once.
  _checking = false;
  if (!_running) co_return;
  syncPoll();
  if (_o.afterCheck) _o.afterCheck();
}

Task<void> SubscriptionWatch::checkIfDue() {
  auto self = shared_from_this();
  // A blocked account is read again on every focus and resume.
  if (!_blocked() && _lastSuccess && _o.clock->steadyNow() - *_lastSuccess < kFreshFor) co_return;
  auto run = check();
  co_await std::move(run);
}

void SubscriptionWatch::checkIfOlderThan(Duration age) {
  if (!_readWithin(age)) _start(check());
}

bool SubscriptionWatch::_readWithin(Duration age) const {
  return _lastSuccess && _o.clock->steadyNow() - *_lastSuccess <= age;
}

void SubscriptionWatch::_scheduleRetry() {
  // A failed poll while a retry is pending neither moves that retry nor climbs the ladder.
  if (_retryTimer.armed()) return;
  // Failures in a row wait 5, 15, 30 and 60 s, then 60 s each time: a `_retryCount` of 6 is
  // clamped to step 3.
  const auto step = static_cast<std::size_t>(std::clamp(_retryCount, 0, 3));
  ++_retryCount;
  _retryTimer.once(kRetryLadder[step], _checkOnTick());
}

void SubscriptionWatch::_cancelRetry() {
  _retryTimer.cancel();
  _retryCount = 0;
}

void SubscriptionWatch::syncPoll() {
  if (!_running) return;
  std::optional<Duration> wanted;
  if (_blocked()) {
    wanted = kPollWhileBlocked;
  } else if (_o.tunnelOn && _o.tunnelOn()) {
    wanted = kPollWhileOn;
  }
  if (!wanted) {
    _pollTimer.cancel();
    _pollInterval.reset();
    return;
  }
  // Without this, each check would restart the poll and push its next tick back.
  if (_pollInterval == wanted && _pollTimer.armed()) return;
  _pollInterval = wanted;
  _pollTimer.every(*wanted, _checkOnTick());
}

}  // namespace talpex
