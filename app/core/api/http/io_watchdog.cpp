/*
 * Runs an action when a deadline passes. arm() changes the shared state and calls start() only if
 * no wait under way ends soon enough. The wait's handler goes to expired(), which stops, waits on
 * for the rest or runs the action.
 */
#include "app/core/api/http/io_watchdog.h"

namespace talpex {

IoWatchdog::IoWatchdog(Clock& clock, Executor executor) : _clock(clock), _executor(std::move(executor)) {}

IoWatchdog::~IoWatchdog() {
  if (!_state) return;
  _state->timer = nullptr;
  _state->onExpiry = nullptr;
  if (_state->running) _timer->cancel();
}

void IoWatchdog::arm(Duration limit, std::function<void()> onExpiry) {
  if (!_state) {
    _state = std::make_shared<State>();
    _state->clock = &_clock;
    _timer = _clock.makeTimer(_executor);
    _state->timer = _timer.get();
  }
  _state->deadline = _clock.steadyNow() + limit;
  _state->armed = true;
  _state->onExpiry = std::move(onExpiry);
  // A timer that ends at or before the new deadline waits on when it fires.
  if (_state->running && _state->timerEnd <= _state->deadline) return;
  start(_state, limit);
}

void IoWatchdog::disarm() {
  if (!_state) return;
  _state->armed = false;
  _state->onExpiry = nullptr;
}

void IoWatchdog::start(const std::shared_ptr<State>& state, Duration after) {
  const auto generation = ++state->generation;
  state->running = true;
  state->timerEnd = state->clock->steadyNow() + after;
  state->timer->start(after, [state, generation](boost::system::error_code ec) {
    // The handler of a replaced wait leaves `running` alone, as the flag now describes the newer
    // wait.
    if (ec || state->generation != generation) return;
    state->running = false;
    expired(state);
  });
}

void IoWatchdog::expired(const std::shared_ptr<State>& state) {
  if (!state->armed || !state->timer) return;
  const auto now = state->clock->steadyNow();
  // Armed for 10 s at 0 and again at 4, the deadline is 14: the timer fires at 10 and waits 4 s
  // more.
  if (now < state->deadline) {
    start(state, state->deadline - now);
    return;
  }
  state->armed = false;
  state->fired = true;
  // Moved out first, so the action may call arm() without overwriting itself while it runs.
  auto action = std::move(state->onExpiry);
  state->onExpiry = nullptr;
  if (action) action();
}

}  // namespace talpex
