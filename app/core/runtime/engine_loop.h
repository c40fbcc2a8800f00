#pragma once

#include <functional>
#include <optional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>

#include "app/core/runtime/asio.h"

namespace talpex {

// The engine's single event loop: one io_context on its own thread. Every
// engine object lives on it; other threads reach it only by posting.
class EngineLoop {
 public:
  EngineLoop();
  ~EngineLoop();
  EngineLoop(const EngineLoop&) = delete;
  EngineLoop& operator=(const EngineLoop&) = delete;

  void start();
  // Lets queued work finish, then ends the thread. Safe to call twice.
  void stop();

  Executor executor() { return _io.get_executor(); }
  asio::io_context& context() { return _io; }
  bool runningInThisThread() { return _io.get_executor().running_in_this_thread(); }

  void post(std::function<void()> fn);

 private:
  asio::io_context _io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> _work;
  std::thread _thread;
};

}  // namespace talpex
