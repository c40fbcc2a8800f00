#include "app/core/runtime/snapshot_bridge.h"

namespace talpex {

MirrorHandle& MirrorHandle::operator=(MirrorHandle&& other) noexcept {
  if (this != &other) {
    close();
    _state = std::move(other._state);
  }
  return *this;
}

void MirrorHandle::close() {
  auto state = std::exchange(_state, nullptr);
  if (!state || state->closed.exchange(true)) return;
  // The listener belongs to the engine loop; the job keeps the state alive.
  // A closed gate drops the job here, after the loop has ended for good.
  auto engine = state->engine;
  engine.post([state] { state->listening.reset(); });
}

}  // namespace talpex
