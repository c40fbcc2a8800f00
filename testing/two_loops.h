#pragma once

#include <functional>
#include <future>
#include <thread>
#include <utility>

#include <boost/asio/executor_work_guard.hpp>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/gui_executor.h"
#include "app/core/runtime/snapshot_bridge.h"

namespace talpex::testkit {

// An engine thread and a GUI thread, each running its own loop until the
// end, as the desktop program runs them. onEngine / onGui run a function on
// that thread and wait for its result.
class TwoLoops {
 public:
  TwoLoops();
  // Lets what is queued run, then ends both threads.
  ~TwoLoops();
  TwoLoops(const TwoLoops&) = delete;
  TwoLoops& operator=(const TwoLoops&) = delete;

  asio::io_context engine;
  asio::io_context gui;

  template <typename F>
  auto on(asio::io_context& loop, F f) {
    std::packaged_task<decltype(f())()> job(std::move(f));
    auto result = job.get_future();
    asio::post(loop, [&job] { job(); });
    return result.get();
  }
  template <typename F>
  auto onEngine(F f) {
    return on(engine, std::move(f));
  }
  template <typename F>
  auto onGui(F f) {
    return on(gui, std::move(f));
  }
  // Lets every job posted so far on either loop run, and what they post in turn.
  void drain();
  // The GUI thread as the bridge and GUI calls take it.
  snapshot_bridge::Post post();
  std::shared_ptr<GuiExecutor> guiExecutor();
  std::thread::id guiThread() const { return _guiThread.get_id(); }
  std::thread::id engineThread() const { return _engineThread.get_id(); }

 private:
  asio::executor_work_guard<asio::io_context::executor_type> _engineWork = asio::make_work_guard(engine);
  asio::executor_work_guard<asio::io_context::executor_type> _guiWork = asio::make_work_guard(gui);
  std::thread _engineThread;
  std::thread _guiThread;
};

}  // namespace talpex::testkit
