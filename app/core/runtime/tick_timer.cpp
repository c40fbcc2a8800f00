/*
 * Runs a callback once or at a fixed rate on top of a single underlying timer. What a completion
 * needs sits in a shared state that the completion holds only weakly, so one that runs after the
 * owner is gone does nothing. Arming and cancelling both advance the token there, and a completion
 * goes on only while its token is still the current one.
 */
#include "app/core/runtime/tick_timer.h"

#include <utility>

namespace talpex {

struct TickTimer::State {
  Clock* clock = nullptr;
  std::unique_ptr<Timer> timer;
  std::uint64_t token = 0;
  bool armed = false;
  bool periodic = false;
  Duration period{};
  SteadyTime origin{};
  std::uint64_t fired = 0;
  Tick tick;
};

TickTimer::TickTimer(Clock& clock, Executor executor) : _clock(clock), _state(std::make_shared<State>()) {
  _state->clock = &clock;
  _state->timer = clock.makeTimer(std::move(executor));
}

TickTimer::~TickTimer() { cancel(); }

void TickTimer::once(Duration after, Tick tick) {
  cancel();
  _state->periodic = false;
  _state->tick = std::move(tick);
  _arm(_state, _clock.steadyNow() + after);
}

void TickTimer::every(Duration period, Tick tick) {
  cancel();
  _state->periodic = true;
  _state->period = period;
  _state->origin = _clock.steadyNow();
  _state->fired = 0;
  _state->tick = std::move(tick);
  _arm(_state, _state->origin + period);
}

void TickTimer::cancel() {
  // Stopping the timer cannot take back a completion that is already queued; the new token makes
  // that one return early.
  ++_state->token;
  _state->armed = false;
  _state->tick = nullptr;
  _state->timer->cancel();
}

bool TickTimer::armed() const { return _state->armed; }

void TickTimer::_arm(const std::shared_ptr<State>& state, SteadyTime deadline) {
  state->armed = true;
  const std::uint64_t token = ++state->token;
  const Duration after = deadline - state->clock->steadyNow();
  std::weak_ptr<State> weak = state;
  state->timer->start(after > Duration::zero() ? after : Duration::zero(), [weak, token](boost::system::error_code ec) {
    auto s = weak.lock();
    if (!s || ec || s->token != token) return;
    Tick tick = s->tick;  // the tick may re-arm or cancel this timer
    if (s->periodic) {
      // Fixed rate: the next deadline after now, skipping any the loop missed.
      const SteadyTime now = s->clock->steadyNow();
      // With period 10 from origin 0, a first completion that runs at 35 steps over 20 and 30 and
      // arms 40; missed ticks are not made up.
      SteadyTime next;
      do {
        ++s->fired;
        next = s->origin + s->period * static_cast<std::int64_t>(s->fired + 1);
      } while (next <= now);
      // Armed before the tick runs, so a cancel() or once() inside the tick replaces this arming
      // instead of being overwritten by it.
      _arm(s, next);
    } else {
      s->armed = false;
      s->tick = nullptr;
    }
    if (tick) tick();
  });
}

}  // namespace talpex
