#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "app/core/runtime/asio.h"
#include "app/features/vpn/core/core_control.h"

namespace talpex {

// The traffic rates the home screen shows: the core control's per-second
// stream, asked for only while someone listens. The first listener starts
// the control's stream, the last one to leave ends it. Single event loop.
// An event stream, not state: snapshot_bridge::mirror takes it as it is.
class TrafficStatsStream {
 public:
  using Event = TrafficStats;
  using Listener = std::function<void(const Event&)>;

  // Keeps one listener; dropping it removes the listener.
  class Handle {
   public:
    Handle() = default;
    Handle(Handle&& other) noexcept : _stream(std::move(other._stream)), _id(std::exchange(other._id, 0)) {}
    Handle& operator=(Handle&& other) noexcept;
    ~Handle() { reset(); }
    void reset();

   private:
    friend class TrafficStatsStream;
    Handle(std::weak_ptr<TrafficStatsStream*> stream, std::uint64_t id) : _stream(std::move(stream)), _id(id) {}
    std::weak_ptr<TrafficStatsStream*> _stream;
    std::uint64_t _id = 0;
  };

  TrafficStatsStream(Executor executor, CoreControl& control);
  TrafficStatsStream(const TrafficStatsStream&) = delete;
  TrafficStatsStream& operator=(const TrafficStatsStream&) = delete;

  [[nodiscard]] Handle listen(Listener listener);
  bool running() const { return _subscription != nullptr; }
  // Ends the control's stream and forgets every listener.
  void close();

 private:
  void _remove(std::uint64_t id);
  void _deliver(const TrafficStats& stats);

  Executor _executor;
  CoreControl& _control;
  std::map<std::uint64_t, std::shared_ptr<Listener>> _listeners;
  std::uint64_t _nextId = 0;
  std::unique_ptr<TrafficSubscription> _subscription;
  // What handles reach the stream through; gone with the stream.
  std::shared_ptr<TrafficStatsStream*> _self = std::make_shared<TrafficStatsStream*>(this);
};

}  // namespace talpex
