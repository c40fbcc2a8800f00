#include "app/core/api/http/io_watchdog.h"

namespace talpex {

IoWatchdog::IoWatchdog(Clock& clock, Executor executor)
    : _clock(clock), _executor(std::move(executor)), _state(std::make_shared<State>()) {}

IoWatchdog::~IoWatchdog() { disarm(); }

void IoWatchdog::arm(Duration limit, std::function<void()> onExpiry) {
  const auto generation = ++_state->generation;
  _state->onExpiry = std::move(onExpiry);
  if (!_timer) _timer = _clock.makeTimer(_executor);
  // The handler holds the state, not this: it may run after the watchdog is gone.
  _timer->start(limit, [state = _state, generation](boost::system::error_code ec) {
    if (ec || state->generation != generation || !state->onExpiry) return;
    state->fired = true;
    auto action = std::move(state->onExpiry);
    state->onExpiry = nullptr;
    action();
  });
}

void IoWatchdog::disarm() {
  ++_state->generation;
  _state->onExpiry = nullptr;
  if (_timer) _timer->cancel();
}

}  // namespace talpex
