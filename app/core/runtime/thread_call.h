#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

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
// was dropped unrun). Whoever frees a loop first waits until none is out
// (Engine::stop does); a loop freed with a job still out (a wait that ran
// out, a test's loop) takes that job's waiter down with it, and the job's
// result is dropped instead of posted into the freed loop.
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

  // A job's side of its waiter: the awaiting coroutine's handler and what
  // keeps the loop running for it.
  class Waiting {
   public:
    virtual ~Waiting() = default;
    // Moves the waiter out (nothing when it was handed over already); the
    // caller frees it. Called under the Waiters lock.
    virtual std::shared_ptr<void> takeWaiter() = 0;
  };

  // The waiters of the jobs out. A job hands its result to the loop under
  // the lock, and the loop's end takes every waiter still there under the
  // same lock: no result is posted into a loop once its end has begun, and
  // every waiter is freed on the loop's thread while the loop can still take
  // what freeing it posts.
  class Waiters {
   public:
    std::uint64_t add(std::weak_ptr<Waiting> waiting);
    // Runs `handOver` under the lock unless the loop has ended; forgets `id`.
    void deliver(std::uint64_t id, const std::function<void()>& handOver);
    // No delivery after this; the waiters still out, for the caller to free.
    std::vector<std::shared_ptr<void>> close();

   private:
    std::mutex _lock;
    bool _closed = false;
    std::uint64_t _next = 1;
    std::map<std::uint64_t, std::weak_ptr<Waiting>> _out;
  };

  explicit JobsOut(asio::execution_context& context)
      : asio::execution_context::service(context),
        _count(std::make_shared<Count>()),
        _waiters(std::make_shared<Waiters>()) {}

  const std::shared_ptr<Count>& count() const { return _count; }
  const std::shared_ptr<Waiters>& waiters() const { return _waiters; }

 private:
  // The loop's end, before its scheduler goes: the waiters still out are
  // freed here.
  void shutdown() override { (void)_waiters->close(); }

  std::shared_ptr<Count> _count;
  std::shared_ptr<Waiters> _waiters;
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
        // Guarded by the loop's Waiters lock.
        struct Pending final : JobsOut::Waiting {
          std::optional<Handler> handler;
          // Keeps the caller's loop running while the job is out.
          std::optional<Executor> work;

          std::shared_ptr<void> takeWaiter() override {
            if (!handler) return nullptr;
            auto taken = std::make_shared<std::pair<Handler, Executor>>(std::move(*handler), std::move(*work));
            handler.reset();
            work.reset();
            return taken;
          }
        };
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto ex = asio::get_associated_executor(handler);
        auto pending = std::make_shared<Pending>();
        pending->handler.emplace(std::move(handler));
        pending->work.emplace(asio::prefer(ex, asio::execution::outstanding_work.tracked));
        auto& jobs = asio::use_service<JobsOut>(asio::query(ex, asio::execution::context));
        auto waiters = jobs.waiters();
        const auto id = waiters->add(pending);
        auto finish = [pending, slot, waiters, id](std::exception_ptr error,
                                                   std::shared_ptr<detail::Outcome<T>> result) {
          waiters->deliver(id, [&] {
            if (!pending->handler) return;
            auto h = std::make_unique<Handler>(std::move(*pending->handler));
            pending->handler.reset();
            std::optional<Executor> work = std::move(pending->work);
            pending->work.reset();
            // The tracked executor travels inside the handler, and this
            // thread keeps only an untracked one: once the handler has run,
            // the loop (and its io_context) may end before this thread returns.
            auto target = asio::prefer(*work, asio::execution::outstanding_work.untracked);
            asio::post(target, [h = std::move(h), work = std::move(work), slot = asio::cancellation_slot(slot), error,
                                result]() mutable {
              // Detach from the slot on the caller's thread before resuming it.
              if (slot.is_connected()) slot.clear();
              std::move(*h)(error, result);
            });
          });
        };
        if (slot.is_connected()) {
          slot.assign([finish](asio::cancellation_type) {
            finish(std::make_exception_ptr(CancelledError("wait abandoned")), nullptr);
          });
        }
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
