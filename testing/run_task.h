#pragma once

#include <exception>
#include <optional>
#include <utility>

#include "app/core/runtime/asio.h"

namespace talpex::testkit {

// Runs a task to its end on a private io_context and returns its result,
// rethrowing what it threw. For tasks that need no clock or peer.
template <typename T>
T runTask(Task<T> task) {
  asio::io_context io;
  std::exception_ptr error;
  std::optional<T> result;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
    error = e;
    if (!e) result = std::move(value);
  });
  io.run();
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

inline void runTask(Task<void> task) {
  asio::io_context io;
  std::exception_ptr error;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) { error = e; });
  io.run();
  if (error) std::rethrow_exception(error);
}

}  // namespace talpex::testkit
