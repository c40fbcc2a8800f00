#pragma once

#include <chrono>
#include <functional>

#include "app/core/runtime/clock.h"
#include "app/core/runtime/tick_timer.h"

namespace talpex {

// The wait before another verification code may be asked for: 60 s in steps
// of 1 s on a periodic timer, then 0. `onChange` hears each new value.
class CodeCountdown {
 public:
  static constexpr int kFrom = 60;
  static constexpr auto kStep = std::chrono::seconds(1);

  CodeCountdown(Clock& clock, Executor executor, std::function<void()> onChange)
      : _timer(clock, std::move(executor)), _onChange(std::move(onChange)) {}

  int seconds() const { return _seconds; }
  // Restarts at 60.
  void start();
  // Ends it; the value stays.
  void cancel() { _timer.cancel(); }

 private:
  void _tick();

  TickTimer _timer;
  std::function<void()> _onChange;
  int _seconds = 0;
};

}  // namespace talpex
