#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/observable.h"

namespace talpex {

namespace snapshot_bridge {

// Hands a job to the GUI thread (Qt passes a queued invokeMethod). Called
// on the engine loop; jobs must run in the order they were posted.
using Post = std::function<void(std::function<void()>)>;

struct MirrorState {
  explicit MirrorState(Executor e) : engine(std::move(e)) {}
  Executor engine;
  std::atomic<bool> closed{false};
  ListenHandle listening;  // engine loop only
};

}  // namespace snapshot_bridge

// Keeps one mirror open. close() may be called from either thread: no
// delivery starts after it returns, and the listener is removed on the
// engine loop, which must still run then. Dropping the handle closes it.
class MirrorHandle {
 public:
  MirrorHandle() = default;
  explicit MirrorHandle(std::shared_ptr<snapshot_bridge::MirrorState> state) : _state(std::move(state)) {}
  MirrorHandle(MirrorHandle&& other) noexcept = default;
  MirrorHandle& operator=(MirrorHandle&& other) noexcept;
  MirrorHandle(const MirrorHandle&) = delete;
  MirrorHandle& operator=(const MirrorHandle&) = delete;
  ~MirrorHandle() { close(); }

  void close();
  bool open() const { return _state && !_state->closed.load(); }

 private:
  std::shared_ptr<snapshot_bridge::MirrorState> _state;
};

namespace snapshot_bridge {

// Mirrors an engine observable to the GUI thread: posts a copy of
// project(current) at once and one of project(next) for every change, in
// order; `deliver` runs on the GUI thread with each. The projection runs on
// the engine loop and decides what may cross (nothing secret). Call on the
// engine loop.
template <typename T, typename Project, typename Deliver>
MirrorHandle mirror(Executor engine, Observable<T>& source, Project project, Post post, Deliver deliver) {
  using Snapshot = std::decay_t<decltype(project(source.get()))>;
  auto state = std::make_shared<MirrorState>(std::move(engine));
  auto shared = std::make_shared<Deliver>(std::move(deliver));
  auto send = [weak = std::weak_ptr<MirrorState>(state), shared, post = std::move(post)](Snapshot snapshot) {
    auto alive = weak.lock();
    if (!alive || alive->closed.load()) return;
    post([weak, shared, copy = std::move(snapshot)] {
      auto open = weak.lock();
      if (open && !open->closed.load()) (*shared)(copy);
    });
  };
  send(project(source.get()));
  state->listening =
      source.listen([send, project = std::move(project)](const T&, const T& next) { send(project(next)); });
  return MirrorHandle(std::move(state));
}

}  // namespace snapshot_bridge
}  // namespace talpex
