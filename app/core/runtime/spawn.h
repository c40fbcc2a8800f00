#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

#include "app/core/runtime/asio.h"

namespace talpex::spawn {

// Where an exception that escapes a started coroutine goes. The shell installs
// a handler that logs the first 20; until then they are dropped. Never throws.
using UncaughtHandler = std::function<void(std::exception_ptr)>;

void setUncaughtHandler(UncaughtHandler handler);
// Drops cancellations (isCancellation); hands everything else to the handler.
void reportUncaught(std::exception_ptr error) noexcept;
// Whether the failure is an aborted asio operation: work ended on purpose
// (a cancelled wait, a loop going down), which nobody reports.
bool isCancellation(const std::exception_ptr& error);

// Runs a coroutine lambda with the lambda itself kept in the coroutine
// frame. A lambda coroutine reads its captures through the closure object,
// which is gone once a temporary lambda's full expression ends; wrap every
// capturing lambda that is started or stored: spawn::start(ex, spawn::invoke([&] ... )).
template <typename F>
auto invoke(F f) -> decltype(f()) {
  co_return co_await f();
}

// Keeps `keep` alive for as long as `task` runs (an object whose members
// the task uses, when nothing else holds it).
template <typename T>
Task<T> holding(std::shared_ptr<void> keep, Task<T> task) {
  const std::shared_ptr<void> kept = std::move(keep);  // lives in the frame until the task ends
  if constexpr (std::is_void_v<T>) {
    co_await std::move(task);
  } else {
    co_return co_await std::move(task);
  }
}

// Starts a coroutine without waiting for it. Called on the executor's own
// thread it runs inline up to its first suspension before start() returns;
// from another thread it is posted. An escaping exception (other than a
// cancellation) reaches the uncaught handler; nothing is dropped silently.
template <typename T>
void start(Executor executor, Task<T> task) {
  asio::co_spawn(std::move(executor), std::move(task), [](std::exception_ptr error, auto&&...) {
    if (error) reportUncaught(error);
  });
}

// As start(), cancellable through the given slot (emit on the paired signal).
template <typename T>
void start(Executor executor, Task<T> task, asio::cancellation_slot slot) {
  asio::co_spawn(std::move(executor), std::move(task),
                 asio::bind_cancellation_slot(slot, [](std::exception_ptr error, auto&&...) {
                   if (error) reportUncaught(error);
                 }));
}

}  // namespace talpex::spawn
