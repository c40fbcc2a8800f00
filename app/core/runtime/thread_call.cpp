#include "app/core/runtime/thread_call.h"

namespace talpex::thread_call {

void JobsOut::enter() {
  std::lock_guard guard(_lock);
  ++_count;
}

void JobsOut::leave() {
  // Notified under the lock: a waiter that frees the loop cannot go on
  // before this thread has let go of everything in it.
  std::lock_guard guard(_lock);
  --_count;
  _changed.notify_all();
}

std::size_t JobsOut::count() {
  std::lock_guard guard(_lock);
  return _count;
}

bool JobsOut::waitUntilNone(std::chrono::milliseconds limit) {
  std::unique_lock guard(_lock);
  return _changed.wait_for(guard, limit, [this] { return _count == 0; });
}

bool waitForJobs(asio::execution_context& loop, std::chrono::milliseconds limit) {
  return asio::use_service<JobsOut>(loop).waitUntilNone(limit);
}

}  // namespace talpex::thread_call
