/*
 * Implements the clock and timer interfaces with the standard clocks and an asio steady timer.
 * Sleeping goes through the virtual makeTimer(), so it follows whichever clock it is called on.
 */
#include "app/core/runtime/clock.h"

#include <boost/asio/steady_timer.hpp>

namespace talpex {

namespace {

class SystemTimer final : public Timer {
 public:
  explicit SystemTimer(Executor ex) : _executor(ex), _timer(ex) {}

  void start(Duration after, Handler handler) override {
    // Setting a new expiry cancels a wait still pending, whose handler then gets
    // operation_aborted.
    _timer.expires_after(after);
    _timer.async_wait(std::move(handler));
  }
  void cancel() override { _timer.cancel(); }
  Executor executor() const override { return _executor; }

 private:
  Executor _executor;
  asio::steady_timer _timer;
};

class SystemClock final : public Clock {
 public:
  SteadyTime steadyNow() const override { return std::chrono::steady_clock::now(); }
  WallTime wallNow() const override { return std::chrono::system_clock::now(); }
  std::unique_ptr<Timer> makeTimer(Executor executor) override {
    return std::make_unique<SystemTimer>(std::move(executor));
  }
};

}  // namespace

Clock& Clock::system() {
  static SystemClock clock;
  return clock;
}

Task<void> Clock::sleepFor(Duration d) {
  // The coroutine frame owns the timer, keeping it alive until the wait ends.
  auto timer = makeTimer(co_await asio::this_coro::executor);
  co_await timer->asyncWait(d, asio::use_awaitable);
}

}  // namespace talpex
