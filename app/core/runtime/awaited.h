#pragma once

#include <exception>
#include <optional>
#include <utility>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/outcome.h"

namespace talpex {

// Awaiting a task whose failure the caller handles as a value, in place of
// a try block around each co_await. Make the task first and pass it by name
// (see "Asynchrony" in the architecture notes).
namespace awaited {

// Awaits `task`; its failure, or null when it succeeded (a value it gives
// is dropped).
template <typename T>
Task<std::exception_ptr> failure(Task<T> task) {
  std::exception_ptr failed;
  try {
    co_await std::move(task);
  } catch (...) {
    failed = std::current_exception();
  }
  co_return failed;
}

// Awaits `task`; its value, or its failure.
template <typename T>
Task<Outcome<T>> outcome(Task<T> task) {
  Outcome<T> out;
  try {
    T value = co_await std::move(task);
    out.value.emplace(std::move(value));
  } catch (...) {
    out.failure = std::current_exception();
  }
  co_return out;
}

}  // namespace awaited
}  // namespace talpex
