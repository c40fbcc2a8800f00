/*
 * Holds one process-wide handler for failures that escape coroutines, and filters out
 * cancellations before calling it. A mutex guards the handler, so it can be replaced while another
 * thread reports.
 */
#include "app/core/runtime/spawn.h"

#include <mutex>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace talpex::spawn {

namespace {

std::mutex& handlerMutex() {
  static std::mutex m;
  return m;
}

UncaughtHandler& handlerSlot() {
  static UncaughtHandler h;
  return h;
}

}  // namespace

bool isCancellation(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    // Matches only a system_error with this code; any other exception type counts as a real
    // failure.
    return e.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

void setUncaughtHandler(UncaughtHandler handler) {
  std::lock_guard lock(handlerMutex());
  handlerSlot() = std::move(handler);
}

void reportUncaught(std::exception_ptr error) noexcept {
  if (!error || isCancellation(error)) return;
  UncaughtHandler handler;
  {
    std::lock_guard lock(handlerMutex());
    // Copied so that the call runs unlocked: a handler may itself call setUncaughtHandler without
    // deadlock.
    handler = handlerSlot();
  }
  if (!handler) return;
  try {
    handler(error);
  } catch (...) {
    // The sink itself must never take the loop down.
  }
}

}  // namespace talpex::spawn
