#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"
#include "testing/loop_pump.h"

namespace talpex::testkit {

// How a started task ended, for tests that pump real sockets and move the
// virtual clock while it runs.
template <typename T>
struct TaskOutcome {
  bool done = false;
  std::optional<T> value;
  std::exception_ptr error;

  // The failure's text form, empty when there was none.
  std::string errorText() const { return error ? errors::describe(error) : std::string(); }
  // Rethrows the failure as it was, so a test can catch its type.
  void rethrow() const {
    if (error) std::rethrow_exception(error);
  }
};

namespace detail {

template <typename T>
Task<void> recordOutcome(Task<T> task, std::shared_ptr<TaskOutcome<T>> out) {
  try {
    out->value.emplace(co_await std::move(task));
  } catch (...) {
    out->error = std::current_exception();
  }
  out->done = true;
}

}  // namespace detail

// Starts the task on `executor` (inline up to its first suspension).
template <typename T>
std::shared_ptr<TaskOutcome<T>> launch(Executor executor, Task<T> task) {
  auto out = std::make_shared<TaskOutcome<T>>();
  spawn::start(executor, detail::recordOutcome(std::move(task), out));
  return out;
}

// The same, cancellable through `slot` (emit on its signal, on the loop).
template <typename T>
std::shared_ptr<TaskOutcome<T>> launch(Executor executor, Task<T> task, asio::cancellation_slot slot) {
  auto out = std::make_shared<TaskOutcome<T>>();
  spawn::start(executor, detail::recordOutcome(std::move(task), out), slot);
  return out;
}

// Pumps the loop until the task ended (at most `limit` of real time); a copy
// of the outcome, which the caller may keep.
template <typename T>
TaskOutcome<T> finish(asio::io_context& io, const std::shared_ptr<TaskOutcome<T>>& out,
                             std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  pumpUntil(io, [&] { return out->done; }, limit);
  return *out;
}

}  // namespace talpex::testkit
