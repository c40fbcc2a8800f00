#pragma once

#include <functional>
#include <memory>

#include "app/core/runtime/clock.h"

namespace talpex {

// A time limit on socket work that Asio cannot cancel per operation (TLS
// handshakes, Beast reads and writes over TLS): when the limit passes, the
// action runs (it closes the socket, so the pending operation ends with an
// error) and fired() tells the waiter why its operation failed.
//
// Re-arming is cheap: the timer keeps running to its earlier end and then
// waits on for the rest, so a limit renewed after every read costs no timer
// call. Nothing is allocated before the first arm.
class IoWatchdog {
 public:
  IoWatchdog(Clock& clock, Executor executor);
  ~IoWatchdog();
  IoWatchdog(const IoWatchdog&) = delete;
  IoWatchdog& operator=(const IoWatchdog&) = delete;

  // (Re-)arms the limit from now; a re-arm replaces the pending one.
  void arm(Duration limit, std::function<void()> onExpiry);
  void disarm();
  bool fired() const noexcept { return _state && _state->fired; }

 private:
  // Shared with the timer's handler, which may run after the watchdog is gone.
  struct State {
    Clock* clock = nullptr;
    Timer* timer = nullptr;  // null once the watchdog is gone
    bool fired = false;
    bool armed = false;
    bool running = false;  // the timer waits for `timerEnd`
    unsigned generation = 0;
    SteadyTime deadline{};
    SteadyTime timerEnd{};
    std::function<void()> onExpiry;
  };
  static void start(const std::shared_ptr<State>& state, Duration after);
  static void expired(const std::shared_ptr<State>& state);

  Clock& _clock;
  Executor _executor;
  std::unique_ptr<Timer> _timer;
  std::shared_ptr<State> _state;
};

}  // namespace talpex
