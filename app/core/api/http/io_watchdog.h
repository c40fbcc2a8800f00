#pragma once

#include <functional>
#include <memory>

#include "app/core/runtime/clock.h"

namespace talpex {

// A time limit on socket work that Asio cannot cancel per operation (TLS
// handshakes, Beast reads and writes over TLS): when the limit passes, the
// action runs (it closes the socket, so the pending operation ends with an
// error) and fired() tells the waiter why its operation failed.
class IoWatchdog {
 public:
  IoWatchdog(Clock& clock, Executor executor);
  ~IoWatchdog();
  IoWatchdog(const IoWatchdog&) = delete;
  IoWatchdog& operator=(const IoWatchdog&) = delete;

  // (Re-)arms the limit; a re-arm replaces the pending one.
  void arm(Duration limit, std::function<void()> onExpiry);
  void disarm();
  bool fired() const noexcept { return _state->fired; }

 private:
  struct State {
    bool fired = false;
    unsigned generation = 0;
    std::function<void()> onExpiry;
  };
  Clock& _clock;
  Executor _executor;
  std::unique_ptr<Timer> _timer;  // made on the first arm: most requests set no limit
  std::shared_ptr<State> _state;
};

}  // namespace talpex
