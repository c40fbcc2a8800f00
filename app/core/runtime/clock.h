#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <boost/system/error_code.hpp>

#include "app/core/runtime/asio.h"

namespace talpex {

using SteadyTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

// Whole milliseconds of `d`, as texts and records write durations.
inline std::int64_t toMillis(Duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// A one-shot timer. start() arms it (re-arming cancels the pending wait);
// the handler gets success on expiry and operation_aborted when cancelled,
// always on the timer's executor and never from inside start() or cancel().
class Timer {
 public:
  using Handler = std::function<void(boost::system::error_code)>;

  virtual ~Timer() = default;
  virtual void start(Duration after, Handler handler) = 0;
  virtual void cancel() = 0;
  virtual Executor executor() const = 0;

  // Waits for expiry; honours the per-operation cancellation slot of the
  // completion token, so it can be raced with awaitable operators.
  template <typename Token>
  auto asyncWait(Duration after, Token&& token);
};

// Steady and wall time plus timers. Everything that measures or waits takes
// a Clock, so that tests can run it on the virtual clock of testing/.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual SteadyTime steadyNow() const = 0;
  virtual WallTime wallNow() const = 0;
  virtual std::unique_ptr<Timer> makeTimer(Executor executor) = 0;

  // Sleeps on the current coroutine's executor. A cancelled sleep throws
  // boost::system::system_error with operation_aborted.
  Task<void> sleepFor(Duration d);

  // The real clocks of the machine.
  static Clock& system();
};

template <typename Token>
auto Timer::asyncWait(Duration after, Token&& token) {
  return asio::async_initiate<Token, void(boost::system::error_code)>(
      [this, after](auto handler) {
        using HandlerType = decltype(handler);
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto ex = asio::get_associated_executor(handler, executor());
        auto shared = std::make_shared<HandlerType>(std::move(handler));
        if (slot.is_connected()) {
          slot.assign([this](asio::cancellation_type) { cancel(); });
        }
        start(after, [shared, ex, slot](boost::system::error_code ec) mutable {
          // Detach from the slot first: the timer may be gone once the waiter resumes.
          if (slot.is_connected()) slot.clear();
          asio::dispatch(ex, [shared, ec]() mutable { std::move (*shared)(ec); });
        });
      },
      token);
}

}  // namespace talpex
