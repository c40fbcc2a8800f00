#pragma once
// An engine loop on a thread of its own and the Qt GUI executor on the test's
// main thread, joined by a GuiCall as the program joins them: what the Qt
// services are made with. await() runs a task on the engine loop and pumps
// the GUI loop until it ends.

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/gui_call.h"
#include "app/ui/qt/qt_gui_executor.h"
#include "testing/ui/ui_app.h"

namespace talpex::runnertest {

class QtServicesFixture : public ::testing::Test {
 protected:
  QtServicesFixture() {
    testkit::UiApp::instance();
    executor = std::make_shared<QtGuiExecutor>();
    gui = std::make_unique<GuiCall>(EngineGate(loop.get_executor()), executor);
    _thread = std::thread([this] { loop.run(); });
  }
  ~QtServicesFixture() override {
    _work.reset();
    loop.stop();
    _thread.join();
    executor->close();
  }

  template <typename T>
  T await(Task<T> task) {
    auto state = std::make_shared<State<T>>();
    asio::co_spawn(loop, std::move(task), [state](std::exception_ptr error, auto... value) {
      state->error = error;
      if constexpr (sizeof...(value) > 0) {
        if (!error) state->value.emplace(std::move(value)...);
      }
      state->done = true;
    });
    if (!testkit::UiApp::waitUntil([&] { return state->done.load(); }, std::chrono::seconds(10))) {
      throw std::runtime_error("the task did not end");
    }
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) return std::move(*state->value);
  }

  // Runs `f` on the engine loop, pumping the GUI loop meanwhile.
  template <typename F>
  auto onEngine(F f) {
    using R = decltype(f());
    return await<R>(call<R>(std::move(f)));
  }

  asio::io_context loop;
  std::shared_ptr<QtGuiExecutor> executor;
  std::unique_ptr<GuiCall> gui;

 private:
  // The function is a parameter, so it lives in the coroutine's frame.
  template <typename R, typename F>
  static Task<R> call(F f) {
    if constexpr (std::is_void_v<R>) {
      f();
      co_return;
    } else {
      co_return f();
    }
  }

  template <typename T>
  struct State {
    std::atomic<bool> done{false};
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  };

  asio::executor_work_guard<asio::io_context::executor_type> _work = asio::make_work_guard(loop);
  std::thread _thread;
};

}  // namespace talpex::runnertest
