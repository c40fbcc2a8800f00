#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/engine_gate.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/gui_executor.h"
#include "app/core/runtime/one_shot_waiter.h"

namespace talpex {

// Work the engine has done on the GUI thread: run(work) runs `work` there and
// completes on the engine loop with its value or its exception. This is how
// the engine reaches the desktop's native services, whose toolkit objects
// live on the GUI thread; the Qt side supplies only the GuiExecutor.
//
// Lives on the engine loop. Each call waits on a box the GUI job knows only
// weakly: a result that comes back after its wait ended, or after the engine
// stopped (the gate drops it), changes nothing.
class GuiCall {
 public:
  // `engine`: where results come back (the Engine's gate). `gui` null: there
  // is no GUI thread (tools, tests), and every call fails with StateError.
  GuiCall(EngineGate engine, std::shared_ptr<GuiExecutor> gui);
  ~GuiCall();
  GuiCall(const GuiCall&) = delete;
  GuiCall& operator=(const GuiCall&) = delete;

  // `work` runs on the GUI thread and must hold only copied values; T is
  // copyable (it crosses back in a posted job). Fails
  // with what `work` threw, with CancelledError when the caller gave up its
  // wait or close() came first, and with StateError after close().
  template <typename T>
  Task<T> run(std::function<T()> work);

  // Ends every wait still out with CancelledError and refuses new calls.
  // The engine's teardown calls it; idempotent.
  void close();
  // Calls whose wait has not ended.
  std::size_t pending() const;

 private:
  struct Box {
    virtual ~Box() = default;
    virtual bool ended() const = 0;
    // Ends the wait with `failure` unless it has ended.
    virtual void abandon(std::exception_ptr failure) = 0;
  };

  template <typename T>
  struct TypedBox final : Box {
    OneShotWaiter waiter;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;

    bool ended() const override { return waiter.woken(); }
    void abandon(std::exception_ptr failure) override {
      if (ended()) return;
      error = std::move(failure);
      waiter.wake();
    }
  };

  void _checkOpen() const;
  void _track(std::weak_ptr<Box> box);

  EngineGate _engine;
  std::shared_ptr<GuiExecutor> _gui;
  std::vector<std::weak_ptr<Box>> _boxes;
  bool _closed = false;
};

template <typename T>
Task<T> GuiCall::run(std::function<T()> work) {
  _checkOpen();
  auto box = std::make_shared<TypedBox<T>>();
  std::weak_ptr<TypedBox<T>> weak = box;
  _track(weak);
  _gui->post([work = std::move(work), engine = _engine, weak]() mutable {
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    try {
      if constexpr (std::is_void_v<T>) {
        work();
        value.emplace(true);
      } else {
        value.emplace(work());
      }
    } catch (...) {
      error = std::current_exception();
    }
    engine.post([weak, error, value = std::move(value)]() mutable {
      auto box = weak.lock();
      if (!box || box->ended()) return;
      box->error = error;
      box->value = std::move(value);
      box->waiter.wake();
    });
  });
  auto wait = box->waiter.wait(_engine.executor(), asio::use_awaitable, [weak] {
    if (auto b = weak.lock()) b->abandon(std::make_exception_ptr(CancelledError("GUI call abandoned")));
  });
  co_await std::move(wait);
  if (box->error) std::rethrow_exception(box->error);
  if constexpr (!std::is_void_v<T>) co_return std::move(*box->value);
}

}  // namespace talpex
