// Runs engine coroutines to completion in the edge tests.
#pragma once

#include <exception>
#include <optional>
#include <utility>

#include "app/core/runtime/asio.h"

namespace edge_test {

// Both overloads spawn a coroutine on the given io_context, run it until no work is left and
// rethrow the task's exception in the caller, so tests can use coroutines like plain calls.
template <typename T>
T run(talpex::asio::io_context& io, talpex::Task<T> task) {
  std::optional<T> out;
  std::exception_ptr failure;
  talpex::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
    failure = e;
    if (!e) out = std::move(value);
  });
  io.restart();
  io.run();
  if (failure) std::rethrow_exception(failure);
  return std::move(*out);
}

inline void run(talpex::asio::io_context& io, talpex::Task<void> task) {
  std::exception_ptr failure;
  bool done = false;
  talpex::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) {
    failure = e;
    done = true;
  });
  // A context that ran out of work stays stopped, so repeated calls need this before run.
  io.restart();
  io.run();
  if (failure) std::rethrow_exception(failure);
  if (!done) throw std::logic_error("task did not finish");
}

}  // namespace edge_test
