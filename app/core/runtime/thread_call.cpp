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

std::uint64_t JobsOut::Waiters::add(std::weak_ptr<Waiting> waiting) {
  std::lock_guard guard(_lock);
  // Jobs dropped unrun never deliver: forget them here.
  std::erase_if(_out, [](const auto& entry) { return entry.second.expired(); });
  const auto id = _next++;
  _out.emplace(id, std::move(waiting));
  return id;
}

void JobsOut::Waiters::deliver(std::uint64_t id, const std::function<void()>& handOver) {
  std::lock_guard guard(_lock);
  _out.erase(id);
  if (!_closed) handOver();
}

std::vector<std::shared_ptr<void>> JobsOut::Waiters::close() {
  std::vector<std::shared_ptr<void>> taken;
  std::lock_guard guard(_lock);
  _closed = true;
  for (auto& [id, weak] : _out) {
    if (auto waiting = weak.lock()) {
      if (auto waiter = waiting->takeWaiter()) taken.push_back(std::move(waiter));
    }
  }
  _out.clear();
  return taken;
}

bool waitForJobs(asio::execution_context& loop, std::chrono::milliseconds limit) {
  return asio::use_service<JobsOut>(loop).count()->waitUntilNone(limit);
}

}  // namespace talpex::thread_call
