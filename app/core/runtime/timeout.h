#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "app/core/runtime/clock.h"
#include "app/core/runtime/errors.h"

namespace talpex::timeout {

namespace detail {

// The operation's result or its failure, as a value: the race below waits for
// the first operation to *succeed*, so a failure must count as finishing.
template <typename T>
Task<std::pair<std::optional<T>, std::exception_ptr>> settle(Task<T> op) {
  try {
    T value = co_await std::move(op);
    co_return std::pair<std::optional<T>, std::exception_ptr>(std::move(value), nullptr);
  } catch (...) {
    co_return std::pair<std::optional<T>, std::exception_ptr>(std::nullopt, std::current_exception());
  }
}

inline Task<std::exception_ptr> settle(Task<void> op) {
  try {
    co_await std::move(op);
  } catch (...) {
    co_return std::current_exception();
  }
  co_return nullptr;
}

}  // namespace detail

// Races `op` against a timer of `limit` on `clock`. The loser is cancelled
// through its cancellation slot and awaited, so `op` must honour
// cancellation. When the timer wins: TimeoutError(message, limit). An `op`
// that fails first fails the race at once with its own error.
template <typename T>
Task<T> within(Clock& clock, Duration limit, Task<T> op, std::string message) {
  using namespace asio::experimental::awaitable_operators;
  auto settled = detail::settle(std::move(op));
  auto timer = clock.sleepFor(limit);
  auto result = co_await (std::move(settled) || std::move(timer));
  if (result.index() == 1) {
    throw TimeoutError(std::move(message),
                       std::chrono::duration_cast<std::chrono::milliseconds>(limit));
  }
  auto outcome = std::get<0>(std::move(result));
  if (outcome.second) std::rethrow_exception(outcome.second);
  co_return std::move(*outcome.first);
}

inline Task<void> within(Clock& clock, Duration limit, Task<void> op, std::string message) {
  using namespace asio::experimental::awaitable_operators;
  auto settled = detail::settle(std::move(op));
  auto timer = clock.sleepFor(limit);
  auto result = co_await (std::move(settled) || std::move(timer));
  if (result.index() == 1) {
    throw TimeoutError(std::move(message),
                       std::chrono::duration_cast<std::chrono::milliseconds>(limit));
  }
  if (auto error = std::get<0>(result)) std::rethrow_exception(error);
}

}  // namespace talpex::timeout
