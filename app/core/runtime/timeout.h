#pragma once

#include <chrono>
#include <string>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "app/core/runtime/clock.h"
#include "app/core/runtime/errors.h"

namespace talpex::timeout {

// Races `op` against a timer of `limit` on `clock`. The loser is cancelled
// through its cancellation slot and awaited, so `op` must honour
// cancellation. When the timer wins: TimeoutError(message, limit).
template <typename T>
Task<T> within(Clock& clock, Duration limit, Task<T> op, std::string message) {
  using namespace asio::experimental::awaitable_operators;
  auto result = co_await (std::move(op) || clock.sleepFor(limit));
  if (result.index() == 1) {
    throw TimeoutError(std::move(message),
                       std::chrono::duration_cast<std::chrono::milliseconds>(limit));
  }
  co_return std::get<0>(std::move(result));
}

inline Task<void> within(Clock& clock, Duration limit, Task<void> op, std::string message) {
  using namespace asio::experimental::awaitable_operators;
  auto result = co_await (std::move(op) || clock.sleepFor(limit));
  if (result.index() == 1) {
    throw TimeoutError(std::move(message),
                       std::chrono::duration_cast<std::chrono::milliseconds>(limit));
  }
}

}  // namespace talpex::timeout
