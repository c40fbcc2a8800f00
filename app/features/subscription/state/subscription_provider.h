#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/runtime/async_value.h"
#include "app/core/runtime/clock.h"
#include "app/core/runtime/json_read.h"
#include "app/core/runtime/observable.h"
#include "app/features/subscription/data/subscription_repository.h"

namespace talpex {

// Holds the account's current subscription and loads it from the backend
// with retries. After each successful load it hands the answer's control
// block to the remote-control coordinator, tagged with the coordinator's
// generation read before that request, so the coordinator can drop answers
// to requests sent before a sign-out.
//
// Lives on the engine loop; shared_ptr-owned (a running load holds it).
class SubscriptionNotifier : public std::enable_shared_from_this<SubscriptionNotifier> {
 public:
  using State = AsyncValue<std::optional<Subscription>>;
  using Console = std::function<void(const std::string&)>;

  // The coordinator as this holder sees it. Either may be empty.
  struct ControlHooks {
    // Read before each request.
    std::function<std::uint64_t()> generation;
    // The answer's control block (or none) and the generation read before it.
    std::function<void(const std::optional<Json>& control, std::uint64_t generation)> onControl;
  };

  static constexpr int maxAttempts = 3;
  static constexpr Duration firstRetryDelay = std::chrono::seconds(1);
  static constexpr Duration secondRetryDelay = std::chrono::seconds(3);

  SubscriptionNotifier(std::shared_ptr<SubscriptionRepository> repository, Executor executor, Clock& clock,
                       Console console, ControlHooks control);

  // Starts as data(none).
  const Observable<State>& state() const { return _state; }

  // The fresh subscription; after three failed attempts the previous one
  // when it is kept (`preservePrevious` and there is one), else none with
  // the state in its error form. With a previous one kept the state never
  // shows loading. Never fails.
  Task<std::optional<Subscription>> loadSubscription(bool preservePrevious = false);
  // The last load that ended under the current epoch found no fresh subscription.
  bool lastLoadFailed() const { return _lastLoadFailed; }

  // The subscription held now: the last one read, also while a reload runs
  // or after a failed reload kept it; null while none is.
  const Subscription* held() const;
  // The read failed: the state is an error, or the last load found nothing fresh.
  bool readFailed() const { return _state.get().hasError() || _lastLoadFailed; }
  // The held subscription blocks connections.
  bool blocksConnections(WallTime now) const;
  // The start rule (subscription::canStartVpnWithSubscription) over what is held now.
  bool allowsStart(WallTime now) const;

  // Invalidation at sign-out: the state is data(none) again and
  // lastLoadFailed false. A load begun before changes neither and returns
  // none, but still hands its control block on (the coordinator drops it).
  void reset();

 private:
  struct Attempt {
    std::optional<Subscription> subscription;
    std::exception_ptr failure;
    std::uint64_t generation = 0;
  };

  std::optional<Subscription> _previous() const;
  Task<Attempt> _attemptWithRetries();
  Task<Attempt> _attempt();
  // Applies the outcome unless a reset came in between; `kept` is the
  // previous subscription when the load keeps it.
  std::optional<Subscription> _finish(Attempt result, std::uint64_t epoch, std::optional<Subscription> kept);
  Task<void> _wait(Duration d);
  void _say(const std::string& line) const;

  std::shared_ptr<SubscriptionRepository> _repository;
  Executor _executor;
  Clock& _clock;
  Console _console;
  ControlHooks _control;
  Observable<State> _state{State::data(std::nullopt)};
  bool _lastLoadFailed = false;
  std::uint64_t _epoch = 0;
};

}  // namespace talpex
