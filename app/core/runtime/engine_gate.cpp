#include "app/core/runtime/engine_gate.h"

namespace talpex {

bool EngineGate::post(std::function<void()> job) const {
  {
    // Held across the post: close() cannot return while a job is on its way in.
    std::lock_guard guard(_state->lock);
    if (_state->open) {
      asio::post(_state->executor, std::move(job));
      return true;
    }
  }
  return false;  // `job` is destroyed here, outside the lock
}

void EngineGate::close() const {
  std::lock_guard guard(_state->lock);
  _state->open = false;
}

bool EngineGate::open() const {
  std::lock_guard guard(_state->lock);
  return _state->open;
}

}  // namespace talpex
