#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/core/runtime/asio.h"

namespace talpex::testkit {

// Runs a task to its end on `io` and returns its result, rethrowing what it
// threw. `io` may hold other work (sockets, timers that outlive the task):
// the loop runs handler by handler until the task is done, and fails when
// nothing is left to run before it is.
template <typename T>
T runTask(asio::io_context& io, Task<T> task) {
  std::exception_ptr error;
  std::optional<T> result;
  bool done = false;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
    error = e;
    if (!e) result = std::move(value);
    done = true;
  });
  while (!done) {
    io.restart();
    if (io.run_one() == 0) throw std::logic_error("task did not finish");
  }
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

inline void runTask(asio::io_context& io, Task<void> task) {
  std::exception_ptr error;
  bool done = false;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) {
    error = e;
    done = true;
  });
  while (!done) {
    io.restart();
    if (io.run_one() == 0) throw std::logic_error("task did not finish");
  }
  if (error) std::rethrow_exception(error);
}

// The same on a private io_context, for tasks that need no clock or peer.
template <typename T>
T runTask(Task<T> task) {
  asio::io_context io;
  return runTask(io, std::move(task));
}

inline void runTask(Task<void> task) {
  asio::io_context io;
  runTask(io, std::move(task));
}

}  // namespace talpex::testkit
