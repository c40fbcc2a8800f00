#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "app/core/runtime/clock.h"

namespace talpex::testkit {

// A clock whose time moves only when the test says so. Timers made from it
// fire in deadline order as time is advanced; their handlers run on the
// io_context the clock drives, between deadlines, so that work a handler
// starts is done before the next deadline fires.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(asio::io_context& io,
                        WallTime wallStart = WallTime(std::chrono::hours(24 * 20000)));
  ~VirtualClock() override;

  SteadyTime steadyNow() const override { return _now; }
  WallTime wallNow() const override;
  std::unique_ptr<Timer> makeTimer(Executor executor) override;

  // Runs every ready handler without moving time.
  void poll();
  // Moves time forward by d, firing every timer due on the way.
  void advance(Duration d);
  // Runs ready work and fires timers deadline by deadline until none is
  // left. Throws when that takes more than maxSteps deadlines (a periodic
  // timer never goes idle: use advance() for those).
  void runUntilIdle(std::size_t maxSteps = 100000);
  // Steps the wall clock alone (as when the user changes the system time).
  void stepWall(Duration d) { _wallOffset += d; }

  std::size_t pendingTimers() const { return _queue.size(); }
  // The earliest armed deadline, none when no timer is armed.
  std::optional<SteadyTime> nextDeadline() const;

 private:
  friend class VirtualTimer;
  struct Entry {
    Executor executor;
    Timer::Handler handler;
  };
  using Key = std::pair<SteadyTime, std::uint64_t>;

  Key schedule(SteadyTime deadline, Executor ex, Timer::Handler handler);
  void cancelEntry(const Key& key);
  bool fireNext(SteadyTime limit);

  asio::io_context& _io;
  SteadyTime _now;
  WallTime _wallStart;
  Duration _wallOffset{};
  std::uint64_t _seq = 0;
  std::map<Key, Entry> _queue;
  std::shared_ptr<bool> _alive;
};

}  // namespace talpex::testkit
