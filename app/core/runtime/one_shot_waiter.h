#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "app/core/runtime/asio.h"

namespace talpex {

// One coroutine waits until something else says it may go on: wake() ends
// the wait, also when it comes first. The waiter resumes through a post on
// its own executor, never inside wake(). Lives on one loop: no locks.
class OneShotWaiter {
 public:
  // Idempotent.
  void wake() {
    _woken = true;
    if (auto resume = std::move(_resume)) {
      _resume = nullptr;
      resume();
    }
  }
  bool woken() const noexcept { return _woken; }

  // Completes when wake() has been called. When the caller cancels its own
  // wait (a race of the operation against a timer) `onCancelled` runs; it
  // should lead to wake().
  template <typename Token>
  auto wait(Executor executor, Token&& token, std::function<void()> onCancelled = {}) {
    return asio::async_initiate<Token, void()>(
        [this, executor, onCancelled = std::move(onCancelled)](auto handler) mutable {
          auto shared = std::make_shared<decltype(handler)>(std::move(handler));
          auto ex = asio::get_associated_executor(*shared, executor);
          auto slot = asio::get_associated_cancellation_slot(*shared);
          if (onCancelled && slot.is_connected()) {
            slot.assign([cancelled = std::move(onCancelled)](asio::cancellation_type) { cancelled(); });
          }
          _resume = [shared, ex, slot]() mutable {
            if (slot.is_connected()) slot.clear();
            asio::post(ex, [shared]() mutable { std::move(*shared)(); });
          };
          if (_woken) wake();
        },
        token);
  }

 private:
  bool _woken = false;
  std::function<void()> _resume;
};

}  // namespace talpex
