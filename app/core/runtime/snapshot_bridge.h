#pragma once

#include <atomic>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/engine_gate.h"
#include "app/core/runtime/observable.h"

namespace talpex {

namespace snapshot_bridge {

// Hands a job to the GUI thread (Qt passes a queued invokeMethod). Called
// on the engine loop; jobs must run in the order they were posted.
using Post = std::function<void(std::function<void()>)>;

struct MirrorState {
  explicit MirrorState(EngineGate e) : engine(std::move(e)) {}
  EngineGate engine;
  std::atomic<bool> closed{false};
  // The source's listener handle (engine loop only), whatever its type.
  std::shared_ptr<void> listening;
};

// A source of events rather than of state: `listen(listener)` calls the
// listener with each event from then on and returns a handle that removes it
// when dropped (TrafficStatsStream).
template <typename S>
concept EventStream = requires(S& source, std::function<void(const typename S::Event&)> listener) {
  { source.listen(std::move(listener)) };
};

}  // namespace snapshot_bridge

// Keeps one mirror open. close() may be called from either thread: no
// delivery starts after it returns, and the listener is removed on the
// engine loop (or, once the engine's gate is closed, on the closing thread,
// the loop having ended). Dropping the handle closes it.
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

namespace detail {

// A projection may give std::optional<T>: none means nothing crosses.
template <typename P>
struct Crossing {
  static bool crosses(const P&) { return true; }
  static P&& value(P& projected) { return std::move(projected); }
};
template <typename T>
struct Crossing<std::optional<T>> {
  static bool crosses(const std::optional<T>& projected) { return projected.has_value(); }
  static T&& value(std::optional<T>& projected) { return std::move(*projected); }
};

// Posts a copy of each projected value to the GUI, where `deliver` gets it
// while the mirror is open.
template <typename Snapshot, typename Deliver>
auto sender(const std::shared_ptr<MirrorState>& state, Deliver deliver, Post post) {
  auto shared = std::make_shared<Deliver>(std::move(deliver));
  return [weak = std::weak_ptr<MirrorState>(state), shared, post = std::move(post)](Snapshot snapshot) {
    auto alive = weak.lock();
    if (!alive || alive->closed.load() || !Crossing<Snapshot>::crosses(snapshot)) return;
    post([weak, shared, copy = Crossing<Snapshot>::value(snapshot)] {
      auto open = weak.lock();
      if (open && !open->closed.load()) (*shared)(copy);
    });
  };
}

}  // namespace detail

// Mirrors an engine observable to the GUI thread: posts a copy of
// project(current) at once and one of project(next) for every change, in
// order; `deliver` runs on the GUI thread with each. The projection runs on
// the engine loop and decides what may cross (nothing secret). Call on the
// engine loop; `engine` is where the mirror's own clean-up is posted (the
// Engine's gate, or the loop's executor).
template <typename T, typename Project, typename Deliver>
MirrorHandle mirror(EngineGate engine, const Observable<T>& source, Project project, Post post, Deliver deliver) {
  using Snapshot = std::decay_t<decltype(project(source.get()))>;
  auto state = std::make_shared<MirrorState>(std::move(engine));
  auto send = detail::sender<Snapshot>(state, std::move(deliver), std::move(post));
  send(project(source.get()));
  state->listening = std::make_shared<ListenHandle>(
      source.listen([send, project = std::move(project)](const T&, const T& next) { send(project(next)); }));
  return MirrorHandle(std::move(state));
}

// Mirrors an event stream to the GUI thread: a copy of project(event) for
// each event from now on, in order (there is no current value to post
// first). Listening may start the stream's own work (TrafficStatsStream asks
// the core for rates only while someone listens); closing the mirror stops
// it. Call on the engine loop.
template <EventStream S, typename Project, typename Deliver>
MirrorHandle mirror(EngineGate engine, S& source, Project project, Post post, Deliver deliver) {
  using Event = typename S::Event;
  using Snapshot = std::decay_t<decltype(project(std::declval<const Event&>()))>;
  auto state = std::make_shared<MirrorState>(std::move(engine));
  auto send = detail::sender<Snapshot>(state, std::move(deliver), std::move(post));
  using Handle = std::decay_t<decltype(source.listen(std::function<void(const Event&)>{}))>;
  state->listening = std::make_shared<Handle>(
      source.listen([send, project = std::move(project)](const Event& event) { send(project(event)); }));
  return MirrorHandle(std::move(state));
}

}  // namespace snapshot_bridge
}  // namespace talpex
