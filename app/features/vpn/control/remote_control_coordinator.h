#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/clock.h"
#include "app/core/runtime/random_source.h"
#include "app/core/utils/settings_service.h"
#include "app/features/vpn/control/remote_control.h"
#include "app/features/vpn/control/remote_control_vpn_state.h"

namespace talpex {

// Follows the backend's control blocks: decides whether a block asks for a
// node-list refresh or a reconnect this client has not done yet, runs them
// after a random delay (spreading the clients over the jitter), remembers
// what was done in the two remote-control settings marks and reports each
// result. Single event loop; at most one run is pending or running. Make it
// with create(): the timer and a run in progress hold it weakly / strongly.
class RemoteControlCoordinator : public std::enable_shared_from_this<RemoteControlCoordinator> {
 public:
  // What the coordinator asks of the tunnel's owner and of the counters;
  // wired once both exist. Until then (or for a member left empty) the tunnel
  // reads as busy, no start is known, a refresh is skipped, a reconnect
  // fails and nothing is reported.
  struct Hooks {
    std::function<RemoteControlVpnState()> readVpnState;
    // When the running configuration started (wall time), none when unknown.
    std::function<std::optional<WallTime>()> readRunningSince;
    // None when skipped, false when it failed, true after a successful
    // refresh (and after any reconnect it caused has left connecting).
    std::function<Task<std::optional<bool>>()> refreshNodes;
    // Whether the tunnel is connected after the reconnect.
    std::function<Task<bool>()> reconnectTunnel;
    // action "nodes" or "reconnect", its value, the result and the seconds
    // from the planning to the report.
    std::function<void(std::string action, std::int64_t value, bool ok, std::int64_t delaySeconds)> recordApplied;
  };

  struct Options {
    Executor executor;
    Clock* clock = nullptr;                // Clock::system(); must outlive the coordinator
    std::shared_ptr<RandomSource> random;  // the run delay (not security-relevant); required
    SettingsService* settings = nullptr;   // SettingsService::instance(); holds the marks
    std::function<void(std::string_view)> log;  // the diagnostic log (UiLog::log)
  };

  // What one evaluation of a block asks for.
  struct Plan {
    std::optional<std::int64_t> nodesVersion;     // a node refresh is due
    std::optional<std::int64_t> reconnectBefore;  // a reconnect is due
    bool empty() const { return !nodesVersion && !reconnectBefore; }
    // "nodesVersion <v>" and/or "reconnectBefore <d>", joined by " + ".
    std::string describe() const;
    bool operator==(const Plan&) const = default;
  };

  static constexpr std::int64_t kDefaultJitterSeconds = 60;
  static constexpr std::int64_t kMaxJitterSeconds = 600;
  // A deadline further than this past the backend's present is left for a later block.
  static constexpr std::int64_t kDeadlineLookaheadSeconds = 300;

  static std::shared_ptr<RemoteControlCoordinator> create(Options options);
  ~RemoteControlCoordinator();
  RemoteControlCoordinator(const RemoteControlCoordinator&) = delete;
  RemoteControlCoordinator& operator=(const RemoteControlCoordinator&) = delete;

  void setHooks(Hooks hooks);

  // Read by the caller before it sends the /subscription request.
  std::uint64_t generation() const { return _generation; }
  // Takes the block of an answer (none: nothing to do) with the generation
  // read before its request; plans and schedules. Fails only when the
  // settings marks cannot be read.
  void onControl(const std::optional<RemoteControl>& control, std::uint64_t generation);
  // Forgets everything of the account: the pending run is cancelled, a run
  // in progress stops at its next generation test.
  void reset();

  bool hasPendingRun() const { return _pendingRun.has_value(); }
  bool isRunning() const { return _running; }

 private:
  friend struct RemoteControlCoordinatorPeer;  // the tests' way in
  explicit RemoteControlCoordinator(Options options);

  // One evaluation of `control` that arrived at `at` (wall time), writing
  // the marks it settles without waiting for the store.
  Plan _evaluate(const RemoteControl& control, WallTime at);

  void _schedule(std::int64_t delaySeconds);
  Task<void> _run(std::uint64_t generation);
  Task<void> _runSteps(std::uint64_t generation, RemoteControl control, WallTime at);
  void _finishRun();
  void _report(const std::string& action, std::int64_t value, bool ok);
  void _storeWithoutWaiting(Task<void> write);

  Executor _executor;
  Clock& _clock;
  std::shared_ptr<RandomSource> _random;
  SettingsService& _settings;
  std::function<void(std::string_view)> _log;
  Hooks _hooks;

  std::optional<RemoteControl> _lastControl;
  std::optional<WallTime> _lastControlAt;
  std::optional<WallTime> _plannedAt;
  std::unique_ptr<Timer> _timer;
  std::optional<std::uint64_t> _pendingRun;  // the arming the timer's completion must match
  std::uint64_t _nextArming = 0;
  bool _running = false;
  std::uint64_t _generation = 0;
  std::set<std::int64_t> _failedNodesVersions;
};

}  // namespace talpex
