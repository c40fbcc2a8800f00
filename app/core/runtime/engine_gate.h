#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "app/core/runtime/asio.h"

namespace talpex {

// The way into the engine loop from other threads: posts a job to the loop
// while the gate is open. The engine closes it once its loop has ended for
// good; from then on a job offered is destroyed at once on the caller's
// thread, never run, and the loop (possibly gone) is never touched. Copies
// share one gate, so a copy held by the GUI outlives the engine safely.
//
// Made from a bare executor it never closes: the caller vouches for the
// loop's life itself.
class EngineGate {
 public:
  // Implicit from any executor, so that code handed an executor keeps working.
  template <typename E, typename = std::enable_if_t<std::is_convertible_v<E, Executor>>>
  EngineGate(E executor)  // NOLINT(google-explicit-constructor)
      : _state(std::make_shared<State>(Executor(std::move(executor)))) {}

  // Whether the job was posted. Any thread.
  bool post(std::function<void()> job) const;
  // After it returns no job is posted any more. Any thread; idempotent.
  void close() const;
  bool open() const;

  const Executor& executor() const { return _state->executor; }

 private:
  struct State {
    explicit State(Executor e) : executor(std::move(e)) {}
    Executor executor;
    mutable std::mutex lock;
    bool open = true;
  };
  std::shared_ptr<State> _state;
};

}  // namespace talpex
