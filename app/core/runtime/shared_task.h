#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include <boost/system/system_error.hpp>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/spawn.h"

namespace talpex {

// A task that runs on its own once started and that any number of callers
// may await, each getting its result or its exception. A waiter that gives
// up (its own cancellation) leaves with operation_aborted; the task runs on.
// Copies share the same run. Lives on one engine loop.
template <typename T>
class SharedTask {
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  struct State {
    Executor executor;
    bool done = false;
    std::optional<Value> value;
    std::exception_ptr error;
    std::uint64_t nextWaiter = 1;
    std::map<std::uint64_t, std::function<void(bool aborted)>> waiters;
    std::vector<std::function<void()>> onDone;

    void finish() {
      done = true;
      auto waiting = std::move(waiters);
      waiters.clear();
      for (auto& [id, wake] : waiting) wake(false);
      auto actions = std::move(onDone);
      onDone.clear();
      for (auto& action : actions) action();
    }
  };

 public:
  SharedTask() = default;

  // Starts `task` at once (inline up to its first suspension when called on
  // the executor's thread).
  static SharedTask start(Executor executor, Task<T> task) {
    SharedTask out;
    out._state = std::make_shared<State>();
    out._state->executor = executor;
    spawn::start(executor, _run(out._state, std::move(task)));
    return out;
  }

  bool valid() const noexcept { return _state != nullptr; }
  bool done() const noexcept { return _state && _state->done; }

  // Runs `action` once the task has ended (at once when it has).
  void whenDone(std::function<void()> action) const {
    if (_state->done) {
      action();
    } else {
      _state->onDone.push_back(std::move(action));
    }
  }

  // Waits for the end; gives the result or rethrows the task's exception.
  // A waiter cancelled meanwhile throws boost::system::system_error
  // (operation_aborted) and does not touch the task. The wait holds the run
  // itself, so this handle may go before it is awaited (a temporary's wait,
  // made first and awaited by name).
  Task<T> wait() const { return _wait(_state); }

 private:
  static Task<T> _wait(std::shared_ptr<State> state) {
    const bool aborted = co_await _asyncWait(state, asio::use_awaitable);
    if (aborted) throw boost::system::system_error(asio::error::operation_aborted);
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) co_return *state->value;
  }

  static Task<void> _run(std::shared_ptr<State> state, Task<T> task) {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        state->value.emplace();
      } else {
        state->value.emplace(co_await std::move(task));
      }
    } catch (...) {
      state->error = std::current_exception();
    }
    state->finish();
  }

  template <typename Token>
  static auto _asyncWait(std::shared_ptr<State> state, Token&& token) {
    return asio::async_initiate<Token, void(bool)>(
        [state](auto handler) {
          auto shared = std::make_shared<decltype(handler)>(std::move(handler));
          auto ex = asio::get_associated_executor(*shared, state->executor);
          auto slot = asio::get_associated_cancellation_slot(*shared);
          if (state->done) {
            asio::post(ex, [shared]() mutable { std::move(*shared)(false); });
            return;
          }
          const auto id = state->nextWaiter++;
          state->waiters[id] = [shared, ex, slot](bool aborted) mutable {
            // Not from inside the slot's own handler (the abort path).
            if (!aborted && slot.is_connected()) slot.clear();
            asio::post(ex, [shared, aborted]() mutable { std::move(*shared)(aborted); });
          };
          if (slot.is_connected()) {
            std::weak_ptr<State> weak = state;
            slot.assign([weak, id](asio::cancellation_type) {
              auto s = weak.lock();
              if (!s) return;
              auto it = s->waiters.find(id);
              if (it == s->waiters.end()) return;
              auto wake = std::move(it->second);
              s->waiters.erase(it);
              wake(true);
            });
          }
        },
        token);
  }

  std::shared_ptr<State> _state;
};

}  // namespace talpex
