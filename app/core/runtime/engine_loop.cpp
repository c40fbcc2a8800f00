/*
 * Runs an io_context on one thread; a work guard keeps it running while idle, and stop() drops
 * that guard.
 */
#include "app/core/runtime/engine_loop.h"

#include "app/core/runtime/spawn.h"

namespace talpex {

EngineLoop::EngineLoop() : _io(1) {}

EngineLoop::~EngineLoop() { stop(); }

void EngineLoop::start() {
  if (_thread.joinable()) return;
  _work.emplace(_io.get_executor());
  _thread = std::thread([this] {
    for (;;) {
      try {
        // After a handler's exception run() may be called again directly and continues with the
        // remaining handlers.
        _io.run();
        return;
      } catch (...) {
        // A handler threw: report it and keep the loop alive.
        spawn::reportUncaught(std::current_exception());
      }
    }
  });
}

void EngineLoop::stop() {
  _work.reset();
  if (_thread.joinable()) {
    // A thread cannot join itself.
    if (_thread.get_id() == std::this_thread::get_id()) {
      _io.stop();
      _thread.detach();
    } else {
      _thread.join();
    }
  }
}

void EngineLoop::post(std::function<void()> fn) { asio::post(_io, std::move(fn)); }

}  // namespace talpex
