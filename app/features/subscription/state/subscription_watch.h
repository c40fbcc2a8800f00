#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/clock.h"
#include "app/core/runtime/tick_timer.h"
#include "app/core/utils/debug_console.h"
#include "app/features/subscription/state/subscription_provider.h"

namespace talpex {

// Keeps the held subscription fresh while a screen that depends on it is
// open: one check at a time, a retry ladder after failed loads, a poll while
// the account is blocked or the tunnel is on, and the freshness rules that
// focus, resume and a new connection ask with. What a check leads to (the
// notices, a pending start) is the owner's: it hears of each load.
//
// Engine loop; create() it (its work holds it). stop() when the owner goes:
// the timers end, and a check in flight changes nothing after its next wait.
class SubscriptionWatch : public std::enable_shared_from_this<SubscriptionWatch> {
  friend struct SubscriptionWatchPeer;  // the tests' way in

 public:
  static constexpr Duration kPollWhileBlocked = std::chrono::seconds(15);
  static constexpr Duration kPollWhileOn = std::chrono::seconds(30);
  // A due check within this time of a successful load reads nothing.
  static constexpr Duration kFreshFor = std::chrono::seconds(30);
  // A new connection re-reads the subscription unless it was read this recently.
  static constexpr Duration kConnectedRecheckAfter = std::chrono::seconds(10);
  static constexpr std::array<Duration, 4> kRetryLadder = {std::chrono::seconds(5), std::chrono::seconds(15),
                                                           std::chrono::seconds(30), std::chrono::seconds(60)};

  struct Options {
    Executor executor;
    Clock* clock = nullptr;  // must outlive the watch
    std::shared_ptr<SubscriptionNotifier> subscription;
    DebugConsole console;
    // Whether the tunnel is connected or connecting: the 30-s poll runs only then.
    std::function<bool()> tunnelOn;
    // After each load, while the watch runs: what the held subscription
    // leads to. Awaited; a failure is the check's failure.
    std::function<Task<void>()> afterLoad;
    // At the end of each check, while the watch runs.
    std::function<void()> afterCheck;
  };

  static std::shared_ptr<SubscriptionWatch> create(Options options);

  // One check: load the subscription (keeping the previous one), schedule a
  // retry after a failed load or reset the ladder after a good one, hand on
  // to `afterLoad`, then set the poll. Returns at once while one runs.
  Task<void> check();
  // On focus and resume: a check unless the last good load is under 30 s old
  // and the account is not blocked (a blocked account is read every time).
  Task<void> checkIfDue();
  // A check unless a good load is at most `age` old.
  void checkIfOlderThan(Duration age);
  // The poll for the state now: 15 s while blocked, else 30 s while the
  // tunnel is on, else none; a running poll of the same period keeps going.
  void syncPoll();
  // Ends the timers for good.
  void stop();

  const SubscriptionNotifier& subscription() const { return *_o.subscription; }

 private:
  explicit SubscriptionWatch(Options options);

  void _start(Task<void> task);
  void _scheduleRetry();
  void _cancelRetry();
  bool _readWithin(Duration age) const;
  bool _blocked() const { return _o.subscription->blocksConnections(_o.clock->wallNow()); }
  // Timer ticks hold the watch weakly and start a check while it runs.
  TickTimer::Tick _checkOnTick();

  Options _o;
  bool _running = true;
  bool _checking = false;
  std::optional<SteadyTime> _lastSuccess;
  TickTimer _pollTimer;
  std::optional<Duration> _pollInterval;
  TickTimer _retryTimer;
  int _retryCount = 0;
};

}  // namespace talpex
