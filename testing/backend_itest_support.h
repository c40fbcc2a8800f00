#pragma once
// Backend readers against the fake backend through a real ApiClient:
// canned answers, and one of their tasks run on the test's loop until it ends.

#include <exception>
#include <memory>
#include <optional>

#include "testing/loop_pump.h"
#include "testing/run_task.h"
#include "testing/api_itest_support.h"

namespace talpex::apitest {

// A route handler that answers every request with the same reply.
inline FakeBackend::Handler answer(FakeBackend::Reply reply) {
  return [reply](const FakeBackend::Request&, const FakeBackend::Params&) { return reply; };
}

template <typename T>
struct Result {
  std::optional<T> value;
  std::exception_ptr error;

  // The failure as the given type; fails the test when it is another.
  template <typename E>
  E errorAs() const {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const E& e) {
      return e;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "another failure: " << e.what();
      throw;
    }
    ADD_FAILURE() << "no failure";
    throw std::logic_error("no failure");
  }
};

template <typename T>
Result<T> await(Env& env, Task<T> task) {
  auto out = std::make_shared<Result<T>>();
  auto done = std::make_shared<bool>(false);
  spawn::start(env.ex, spawn::invoke([out, done, task = std::move(task)]() mutable -> Task<void> {
    try {
      out->value.emplace(co_await std::move(task));
    } catch (...) {
      out->error = std::current_exception();
    }
    *done = true;
  }));
  EXPECT_TRUE(testkit::pumpUntil(env.io, [&] { return *done; })) << "the task never ended";
  return *out;
}

}  // namespace talpex::apitest
