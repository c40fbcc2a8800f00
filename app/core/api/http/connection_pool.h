#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "app/core/api/http/http_request.h"
#include "app/core/api/http/http_stream.h"
#include "app/core/runtime/clock.h"

namespace talpex {

// Idle keep-alive connections per origin. A connection is idle from the end
// of one response to the start of the next request; one that sat longer than
// the idle time, or that the peer closed meanwhile, is never handed out.
class ConnectionPool {
 public:
  ConnectionPool(Clock& clock, Executor executor, Duration idleTime);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // The most recently used live idle connection of the origin, or null.
  std::unique_ptr<HttpStream> take(const HttpOrigin& origin);
  void put(const HttpOrigin& origin, std::unique_ptr<HttpStream> stream);
  void closeAll();

  std::size_t idleCount() const;

 private:
  struct Idle {
    std::unique_ptr<HttpStream> stream;
    SteadyTime since;
  };
  void _sweep();
  // Arms the sweep for when the oldest idle connection reaches the idle time.
  void _armSweep();

  Clock& _clock;
  Duration _idleTime;
  // An origin's entry stays when its last connection is taken, so a
  // request that takes and puts back allocates nothing; the sweep drops
  // entries left empty.
  std::map<HttpOrigin, std::deque<Idle>> _idle;
  std::unique_ptr<Timer> _sweepTimer;
  bool _sweepArmed = false;
  SteadyTime _sweepAt{};
  std::shared_ptr<ConnectionPool*> _self;
};

}  // namespace talpex
