/*
 * Holds finished connections for reuse, each stamped with the time it was put back. Every deque
 * runs from oldest at the front to newest at the back: put() appends, take() pops the back and the
 * sweep trims the front. One timer serves all origins, and each sweep arms it again while
 * connections remain.
 */
#include "app/core/api/http/connection_pool.h"

#include <algorithm>

namespace talpex {

ConnectionPool::ConnectionPool(Clock& clock, Executor executor, Duration idleTime)
    : _clock(clock),
      _idleTime(idleTime),
      _sweepTimer(clock.makeTimer(std::move(executor))),
      _self(std::make_shared<ConnectionPool*>(this)) {}

// Clearing _self comes first: a timer callback that still runs afterwards holds its own copy of
// the pointer, finds null and returns.
ConnectionPool::~ConnectionPool() {
  *_self = nullptr;
  _sweepTimer->cancel();
  closeAll();
}

std::unique_ptr<HttpStream> ConnectionPool::take(const HttpOrigin& origin) {
  auto it = _idle.find(origin);
  if (it == _idle.end()) return nullptr;
  auto& list = it->second;
  const auto now = _clock.steadyNow();
  std::unique_ptr<HttpStream> found;
  while (!list.empty() && !found) {
    Idle idle = std::move(list.back());
    list.pop_back();
    // An age equal to the idle time is already too old, the same boundary as in _sweep(); the loop
    // then tries the next older connection.
    if (now - idle.since < _idleTime && !idle.stream->isStaleWhileIdle()) {
      found = std::move(idle.stream);
    } else {
      idle.stream->close();
    }
  }
  return found;
}

void ConnectionPool::put(const HttpOrigin& origin, std::unique_ptr<HttpStream> stream) {
  if (!stream || !stream->isOpen()) return;
  _idle[origin].push_back(Idle{std::move(stream), _clock.steadyNow()});
  _armSweep();
}

void ConnectionPool::closeAll() {
  for (auto& [key, list] : _idle) {
    for (auto& idle : list) idle.stream->close();
  }
  _idle.clear();
}

std::size_t ConnectionPool::idleCount() const {
  std::size_t n = 0;
  for (const auto& [key, list] : _idle) n += list.size();
  return n;
}

void ConnectionPool::_armSweep() {
  SteadyTime oldest = SteadyTime::max();
  for (const auto& [key, list] : _idle) {
    if (!list.empty()) oldest = std::min(oldest, list.front().since);
  }
  if (oldest == SteadyTime::max()) return;
  // With an idle time of 30 s and connections put back at 10 s and 25 s, the sweep is due at 40 s.
  const SteadyTime due = oldest + _idleTime;
  // An armed sweep that comes no later still closes the oldest one in time.
  if (_sweepArmed && _sweepAt <= due) return;
  _sweepArmed = true;
  _sweepAt = due;
  const auto now = _clock.steadyNow();
  _sweepTimer->start(due > now ? due - now : Duration::zero(), [self = _self](boost::system::error_code ec) {
    if (!*self || ec) return;
    (*self)->_sweepArmed = false;
    (*self)->_sweep();
  });
}

// Closes what has sat idle too long, so that a pool nobody uses any more
// does not keep sockets open.
void ConnectionPool::_sweep() {
  const auto now = _clock.steadyNow();
  for (auto it = _idle.begin(); it != _idle.end();) {
    auto& list = it->second;
    // Stopping at the first young enough entry is sufficient, as those behind it were put back
    // later.
    while (!list.empty() && now - list.front().since >= _idleTime) {
      list.front().stream->close();
      list.pop_front();
    }
    it = list.empty() ? _idle.erase(it) : std::next(it);
  }
  _armSweep();
}

}  // namespace talpex
