#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/snapshot_bridge.h"
#include "app/core/runtime/spawn.h"

namespace talpex::intent {

// Turns an intent's failure into the text the GUI is told. Runs on the
// engine loop, where a screen controller can pick a localized text.
using Describe = std::function<std::string(const std::exception_ptr&)>;
// Called on the GUI thread with that text.
using OnFailure = std::function<void(const std::string& text)>;

inline std::string describeAsIs(const std::exception_ptr& failure) { return errors::describe(failure); }

// Runs one intent on the engine loop: `make()` gives its task, which starts
// at once (inline up to its first suspension, as spawn::start does). A
// failure of `make` or of the task, other than a cancellation, is described
// here and handed to `onFailure` on the GUI thread through `toGui`; success
// sends nothing. A `describe` that throws is reported as uncaught and the
// failure's own text is sent instead. Call on the engine loop.
template <typename Make>
void start(Executor engine, snapshot_bridge::Post toGui, Make make, OnFailure onFailure,
           Describe describe = describeAsIs) {
  auto run = [toGui = std::move(toGui), make = std::move(make), onFailure = std::move(onFailure),
              describe = std::move(describe)]() mutable -> Task<void> {
    std::exception_ptr failure;
    try {
      auto task = make();
      co_await std::move(task);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure || spawn::isCancellation(failure)) co_return;
    std::string text;
    try {
      text = describe(failure);
    } catch (...) {
      spawn::reportUncaught(std::current_exception());
      text = errors::describe(failure);
    }
    toGui([onFailure = std::move(onFailure), text = std::move(text)] {
      if (onFailure) onFailure(text);
    });
  };
  spawn::start(std::move(engine), spawn::invoke(std::move(run)));
}

}  // namespace talpex::intent
