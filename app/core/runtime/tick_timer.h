#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/core/runtime/clock.h"

namespace talpex {

// A timer that runs a function once after a delay, or every period at a
// fixed rate (start + k x period, however long the function's own work
// takes). The function runs on the executor and should start its work
// rather than wait for it. A completion already queued when the timer is
// cancelled or re-armed does nothing: each arming has its own token.
class TickTimer {
 public:
  using Tick = std::function<void()>;

  TickTimer(Clock& clock, Executor executor);
  ~TickTimer();
  TickTimer(const TickTimer&) = delete;
  TickTimer& operator=(const TickTimer&) = delete;

  // Both replace an earlier arming.
  void once(Duration after, Tick tick);
  void every(Duration period, Tick tick);
  void cancel();
  bool armed() const;

 private:
  struct State;
  static void _arm(const std::shared_ptr<State>& state, SteadyTime deadline);

  Clock& _clock;
  std::shared_ptr<State> _state;
};

}  // namespace talpex
