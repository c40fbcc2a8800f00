/*
 * Keeps simulated time as a queue of deadlines, sorted by time and then by the order of arming.
 * Firing or cancelling an entry takes it out of the queue and posts its handler to the timer's
 * executor, so the handler runs when the io_context is next polled. Timers share a flag with the
 * clock that tells them whether it still exists.
 */
#include "testing/virtual_clock.h"

#include <boost/asio/error.hpp>

#include "app/core/runtime/errors.h"

namespace talpex::testkit {

class VirtualTimer final : public Timer {
 public:
  VirtualTimer(VirtualClock& clock, std::shared_ptr<bool> alive, Executor ex)
      : _clock(clock), _alive(std::move(alive)), _executor(std::move(ex)) {}
  ~VirtualTimer() override { cancel(); }

  void start(Duration after, Handler handler) override {
    cancel();
    if (after < Duration::zero()) after = Duration::zero();
    _key = _clock.schedule(_clock.steadyNow() + after, _executor, std::move(handler));
    _armed = true;
  }

  void cancel() override {
    // Once the clock's destructor has cleared the flag, the reference to it dangles, so a timer
    // that outlives the clock leaves the queue alone.
    if (_armed && *_alive) _clock.cancelEntry(_key);
    _armed = false;
  }

  Executor executor() const override { return _executor; }

 private:
  VirtualClock& _clock;
  std::shared_ptr<bool> _alive;
  Executor _executor;
  VirtualClock::Key _key{};
  bool _armed = false;
};

VirtualClock::VirtualClock(asio::io_context& io, WallTime wallStart)
    : _io(io), _now(SteadyTime(std::chrono::hours(1000))), _wallStart(wallStart),
      _alive(std::make_shared<bool>(true)) {}

VirtualClock::~VirtualClock() { *_alive = false; }

WallTime VirtualClock::wallNow() const {
  return _wallStart + std::chrono::duration_cast<WallTime::duration>(
                          (_now - SteadyTime(std::chrono::hours(1000))) + _wallOffset);
}

std::unique_ptr<Timer> VirtualClock::makeTimer(Executor executor) {
  return std::make_unique<VirtualTimer>(*this, _alive, std::move(executor));
}

VirtualClock::Key VirtualClock::schedule(SteadyTime deadline, Executor ex, Timer::Handler handler) {
  Key key{deadline, _seq++};
  _queue.emplace(key, Entry{std::move(ex), std::move(handler)});
  return key;
}

void VirtualClock::cancelEntry(const Key& key) {
  auto it = _queue.find(key);
  // A timer that has fired still counts as armed, so its key may be gone already; its handler is
  // then not called again.
  if (it == _queue.end()) return;
  Entry e = std::move(it->second);
  _queue.erase(it);
  asio::post(e.executor, [h = std::move(e.handler)] { h(asio::error::operation_aborted); });
}

std::optional<SteadyTime> VirtualClock::nextDeadline() const {
  if (_queue.empty()) return std::nullopt;
  return _queue.begin()->first.first;
}

void VirtualClock::poll() {
  for (;;) {
    // An io_context that ran out of work is stopped and runs nothing more until it is restarted.
    _io.restart();
    if (_io.poll() == 0) break;
  }
}

bool VirtualClock::fireNext(SteadyTime limit) {
  if (_queue.empty()) return false;
  auto it = _queue.begin();
  if (it->first.first > limit) return false;
  if (it->first.first > _now) _now = it->first.first;
  Entry e = std::move(it->second);
  _queue.erase(it);
  asio::post(e.executor, [h = std::move(e.handler)] { h(boost::system::error_code{}); });
  return true;
}

void VirtualClock::advance(Duration d) {
  const SteadyTime target = _now + d;
  // Handlers that are ready now run first, so the timers they arm count from the old time.
  poll();
  while (fireNext(target)) poll();
  _now = target;
  poll();
}

void VirtualClock::runUntilIdle(std::size_t maxSteps) {
  poll();
  std::size_t steps = 0;
  while (fireNext(SteadyTime::max())) {
    poll();
    // With maxSteps 2, the third deadline throws.
    if (++steps > maxSteps) throw StateError("virtual clock never went idle");
  }
}

}  // namespace talpex::testkit
