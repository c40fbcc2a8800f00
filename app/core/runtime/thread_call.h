#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/errors.h"

namespace talpex::thread_call {

// Where a blocking job runs: a launcher takes the job and runs it on some
// other thread (a new one, or a serial queue).
using Job = std::function<void()>;
using Launcher = std::function<void(Job)>;

// A fresh detached thread per job.
inline void newThread(Job job) { std::thread(std::move(job)).detach(); }

// The blocking jobs of one loop still out on their threads, counted from the
// launch until the job's closure is gone (it ran and posted its result, or it
// was dropped unrun). A job that comes back posts into its loop, so whoever
// frees a loop first waits until none is out (Engine::stop does).
class JobsOut final : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;  // NOLINT(readability-identifier-naming): asio's name

  // The count itself. Each job holds it, not the service: a job's thread may
  // give its place back after a loop that nobody waited for (a test's) and
  // its services are gone.
  class Count {
   public:
    void enter();
    void leave();
    std::size_t value();
    bool waitUntilNone(std::chrono::milliseconds limit);

   private:
    std::mutex _lock;
    std::condition_variable _changed;
    std::size_t _value = 0;
  };

  explicit JobsOut(asio::execution_context& context)
      : asio::execution_context::service(context), _count(std::make_shared<Count>()) {}

  const std::shared_ptr<Count>& count() const { return _count; }

 private:
  void shutdown() override {}

  std::shared_ptr<Count> _count;
};

// Waits until no blocking job of `loop` is out, at most `limit`; whether none is.
bool waitForJobs(asio::execution_context& loop, std::chrono::milliseconds limit);

namespace detail {

// The result box shared by the job and the awaiting coroutine. Whoever comes
// first (the job's result or a cancellation) completes the wait; the other is
// dropped, so a cancelled wait never blocks on the job.
template <typename T>
struct Outcome {
  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
};

// One job's place in its loop's count, given back when the last copy goes.
class JobTicket {
 public:
  explicit JobTicket(std::shared_ptr<JobsOut::Count> count) : _count(std::move(count)) { _count->enter(); }
  ~JobTicket() { _count->leave(); }
  JobTicket(const JobTicket&) = delete;
  JobTicket& operator=(const JobTicket&) = delete;

 private:
  std::shared_ptr<JobsOut::Count> _count;
};

// The closure a launcher runs. The ticket is declared first, so it goes last:
// nothing of the loop is touched once the count lets the loop's owner go on.
template <typename T, typename Finish>
struct Launched {
  std::shared_ptr<JobTicket> ticket;
  std::function<T()> work;
  Finish finish;

  void operator()() {
    auto result = std::make_shared<Outcome<T>>();
    try {
      if constexpr (std::is_void_v<T>) {
        work();
      } else {
        result->value.emplace(work());
      }
    } catch (...) {
      result->error = std::current_exception();
    }
    finish(nullptr, result);
  }
};

}  // namespace detail

// Runs `work` through `launch` with copied arguments and awaits its result on
// the caller's executor. Cancelling the awaiting operation (a timeout race)
// only ends the wait: the job runs on and its result is dropped.
template <typename T>
Task<T> run(std::function<T()> work, Launcher launch = newThread) {
  using Signature = void(std::exception_ptr, std::shared_ptr<detail::Outcome<T>>);
  // Named, not a temporary of the co_await expression (the g++ 12 rule).
  auto initiation = [work = std::move(work), launch = std::move(launch)](auto handler) mutable {
        using Handler = decltype(handler);
        struct Pending {
          std::mutex lock;
          std::optional<Handler> handler;
          // Keeps the caller's loop running while the job is out.
          std::optional<Executor> work;
        };
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto ex = asio::get_associated_executor(handler);
        auto pending = std::make_shared<Pending>();
        pending->handler.emplace(std::move(handler));
        pending->work.emplace(asio::prefer(ex, asio::execution::outstanding_work.tracked));
        auto finish = [pending, slot](std::exception_ptr error,
                                    std::shared_ptr<detail::Outcome<T>> result) {
          std::unique_ptr<Handler> h;
          std::optional<Executor> work;
          {
            std::lock_guard guard(pending->lock);
            if (!pending->handler) return;
            h = std::make_unique<Handler>(std::move(*pending->handler));
            pending->handler.reset();
            work = std::move(pending->work);
            pending->work.reset();
          }
          // The tracked executor travels inside the handler, and this thread
          // keeps only an untracked one: once the handler has run, the loop
          // (and its io_context) may end before this thread returns.
          auto target = asio::prefer(*work, asio::execution::outstanding_work.untracked);
          asio::post(target, [h = std::move(h), work = std::move(work), slot, error, result]() mutable {
            // Detach from the slot on the caller's thread before resuming it.
            if (slot.is_connected()) slot.clear();
            std::move(*h)(error, result);
          });
        };
        if (slot.is_connected()) {
          slot.assign([finish](asio::cancellation_type) {
            finish(std::make_exception_ptr(CancelledError("wait abandoned")), nullptr);
          });
        }
        auto& jobs = asio::use_service<JobsOut>(asio::query(ex, asio::execution::context));
        launch(detail::Launched<T, decltype(finish)>{std::make_shared<detail::JobTicket>(jobs.count()), std::move(work),
                                                     std::move(finish)});
      };
  auto wait = asio::async_initiate<decltype(asio::use_awaitable), Signature>(std::move(initiation),
                                                                             asio::use_awaitable);
  auto outcome = co_await std::move(wait);
  if (outcome->error) std::rethrow_exception(outcome->error);
  if constexpr (!std::is_void_v<T>) co_return std::move(*outcome->value);
}

}  // namespace talpex::thread_call
