#include "app/core/runtime/thread_call.h"

namespace talpex::thread_call {

void JobsOut::Count::enter() {
  std::lock_guard guard(_lock);
  ++_value;
}

void JobsOut::Count::leave() {
  // Notified under the lock: a waiter that frees the loop cannot go on
  // before this thread has let go of everything in it.
  std::lock_guard guard(_lock);
  --_value;
  _changed.notify_all();
}

std::size_t JobsOut::Count::value() {
  std::lock_guard guard(_lock);
  return _value;
}

bool JobsOut::Count::waitUntilNone(std::chrono::milliseconds limit) {
  std::unique_lock guard(_lock);
  return _changed.wait_for(guard, limit, [this] { return _value == 0; });
}

bool waitForJobs(asio::execution_context& loop, std::chrono::milliseconds limit) {
  return asio::use_service<JobsOut>(loop).count()->waitUntilNone(limit);
}

}  // namespace talpex::thread_call
