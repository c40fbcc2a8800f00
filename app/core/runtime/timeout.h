#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "app/core/runtime/clock.h"
#include "app/core/runtime/errors.h"

namespace talpex::timeout {

namespace detail {

// The end of `op` as a value. A race of awaitables (||) waits for the first
// success, so an operation that failed must not throw inside the race, or
// the race would wait for the timer and report a time-out instead.
template <typename T>
struct Settled {
  std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
  std::exception_ptr error;
};

template <typename T>
Task<Settled<T>> settle(Task<T> op) {
  Settled<T> out;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(op);
      out.value.emplace();
    } else {
      out.value.emplace(co_await std::move(op));
    }
  } catch (...) {
    out.error = std::current_exception();
  }
  co_return out;
}

template <typename T>
Task<Settled<T>> race(Clock& clock, Duration limit, Task<T> op, std::string message) {
  using namespace asio::experimental::awaitable_operators;
  auto settled = settle(std::move(op));
  auto timer = clock.sleepFor(limit);
  auto result = co_await (std::move(settled) || std::move(timer));
  if (result.index() == 1) {
    throw TimeoutError(std::move(message), std::chrono::duration_cast<std::chrono::milliseconds>(limit));
  }
  auto end = std::get<0>(std::move(result));
  if (end.error) std::rethrow_exception(end.error);
  co_return end;
}

}  // namespace detail

// Races `op` against a timer of `limit` on `clock`. The loser is cancelled
// through its cancellation slot and awaited, so `op` must honour
// cancellation. When the timer wins: TimeoutError(message, limit). A failure
// of `op` before the limit is passed on at once.
template <typename T>
Task<T> within(Clock& clock, Duration limit, Task<T> op, std::string message) {
  auto run = detail::race(clock, limit, std::move(op), std::move(message));
  auto settled = co_await std::move(run);
  co_return std::move(*settled.value);
}

inline Task<void> within(Clock& clock, Duration limit, Task<void> op, std::string message) {
  auto run = detail::race(clock, limit, std::move(op), std::move(message));
  co_await std::move(run);
}

}  // namespace talpex::timeout
