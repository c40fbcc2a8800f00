/*
 * Shares one subscription to the control's traffic stream among many listeners. A handle carries
 * its listener's id and reaches the stream through a weak pointer, so it may outlive the stream.
 */
#include "app/features/vpn/providers/traffic_stats_stream.h"

#include <vector>

namespace talpex {

TrafficStatsStream::Handle& TrafficStatsStream::Handle::operator=(Handle&& other) noexcept {
  // Without this test a self-move would remove the handle's own listener.
  if (this != &other) {
    reset();
    _stream = std::move(other._stream);
    _id = std::exchange(other._id, 0);
  }
  return *this;
}

void TrafficStatsStream::Handle::reset() {
  if (_id == 0) return;
  if (auto stream = _stream.lock()) (*stream)->_remove(_id);
  _stream.reset();
  _id = 0;
}

TrafficStatsStream::TrafficStatsStream(Executor executor, CoreControl& control)
    : _executor(std::move(executor)), _control(control) {}

TrafficStatsStream::Handle TrafficStatsStream::listen(Listener listener) {
  // Ids start at 1, because 0 marks an empty handle.
  const auto id = ++_nextId;
  _listeners.emplace(id, std::make_shared<Listener>(std::move(listener)));
  if (!_subscription) {
    _subscription = _control.traffic(_executor, [this](const TrafficStats& stats) { _deliver(stats); });
  }
  return Handle(_self, id);
}

void TrafficStatsStream::_remove(std::uint64_t id) {
  _listeners.erase(id);
  if (!_listeners.empty() || !_subscription) return;
  // Released from the loop: the last listener may leave from inside a delivery.
  std::shared_ptr<TrafficSubscription> ending(std::move(_subscription));
  asio::post(_executor, [ending] {});
}

void TrafficStatsStream::close() {
  _listeners.clear();
  _subscription.reset();
}

void TrafficStatsStream::_deliver(const TrafficStats& stats) {
  // By id: a listener may leave, or another join, while one is called.
  std::vector<std::uint64_t> ids;
  for (const auto& [id, listener] : _listeners) ids.push_back(id);
  for (const auto id : ids) {
    const auto it = _listeners.find(id);
    // A listener removed by an earlier one in this round is skipped; one added during the round
    // waits for the next event.
    if (it == _listeners.end()) continue;
    // The copied pointer keeps the function alive if the listener removes itself while it runs.
    const auto listener = it->second;
    (*listener)(stats);
  }
}

}  // namespace talpex
