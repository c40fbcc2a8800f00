#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/clock.h"
#include "app/core/runtime/observable.h"
#include "app/core/runtime/tick_timer.h"
#include "app/core/utils/debug_console.h"
#include "app/core/utils/settings_service.h"
#include "app/features/vpn/core/vpn_core.h"
#include "app/features/vpn/providers/vpn_service.h"
#include "app/features/vpn/data/vpn_state.h"
#include "app/features/vpn/telemetry/node_telemetry.h"
#include "app/features/vpn/health/health_monitor.h"

namespace talpex {

// The one holder of the tunnel's state: switches the tunnel on and off,
// moves it to another node, adopts a running one, watches it while it runs
// (live check and line monitor) and keeps the node list in step with the
// backend. Everything runs on the engine loop, without locks.
//
// Every start, stop, move, adoption, death and account clear is an attempt
// with its own number; work of an attempt that a newer one has overtaken
// writes no state, sends nothing more and starts no monitor. Work begun
// before a sign-out compares the account generation instead.
//
// Make it with create(): its coroutines hold it.
class VpnNotifier : public std::enable_shared_from_this<VpnNotifier> {
 public:
  using Listener = Observable<VpnState>::Listener;
  using NodeFetch = std::function<Task<std::vector<VpnNode>>()>;
  using NodePinger = std::function<Task<std::int64_t>(std::string host, std::int64_t port)>;
  using TelemetryFlush =
      std::function<Task<void>(std::optional<std::string> activeTag, std::optional<std::string> activeOutboundTag)>;
  using ActiveTagQuery = std::function<Task<std::optional<std::string>>()>;

  static constexpr Duration kLiveCheckEvery = std::chrono::seconds(20);
  static constexpr int kLiveCheckMissLimit = 2;
  static constexpr Duration kNodesCheckEvery = std::chrono::seconds(900);
  static constexpr Duration kRefreshSpacing = std::chrono::seconds(300);
  static constexpr Duration kAllLinesDownSpacing = std::chrono::seconds(600);
  static constexpr Duration kCdnRefreshSpacing = std::chrono::seconds(300);
  static constexpr int kFetchAttempts = 3;
  static constexpr Duration kConnectingWait = std::chrono::seconds(30);
  static constexpr Duration kConnectingPoll = std::chrono::milliseconds(250);

  // What the notifier drives. The services, settings, core and counters must
  // outlive it; empty function members take the product's default where
  // one is named.
  struct Collaborators {
    VpnService* service = nullptr;
    SettingsService* settings = nullptr;
    VpnCore* core = nullptr;
    NodeTelemetry* telemetry = nullptr;
    // Makes each connection's line monitor (the provider passes the real one).
    HealthMonitorFactory monitors;
    // GET /nodes (VpnRepository::fetchNodes).
    NodeFetch fetchNodes;
    // Default: node_latency::tcpPing on the notifier's clock.
    NodePinger ping;
    // Default: the core's active outbound tag within 500 ms.
    ActiveTagQuery activeOutboundTag;
    // NodeTelemetryReporter::flush and ensureStarted; none: nothing is reported.
    TelemetryFlush flushTelemetry;
    std::function<void()> ensureReporterStarted;
    // RemoteControlCoordinator::reset.
    std::function<void()> resetRemoteControl;
    // Default: NetReachability::isOnline, XrayCdn::hasUsableIpv6, XrayCdn::rotateSeed.
    std::function<Task<bool>(bool thorough)> isOnline;
    std::function<Task<bool>()> hasUsableIpv6;
    std::function<void()> rotateCdnSeed;
  };

  static std::shared_ptr<VpnNotifier> create(Executor executor, Clock& clock, DebugConsole debug,
                                             Collaborators collaborators);
  VpnNotifier(Executor executor, Clock& clock, DebugConsole debug, Collaborators collaborators);
  VpnNotifier(const VpnNotifier&) = delete;
  VpnNotifier& operator=(const VpnNotifier&) = delete;

  const VpnState& state() const { return _state.get(); }
  // The state as a read-only observable (what snapshot_bridge::mirror takes);
  // this notifier is its only writer.
  const Observable<VpnState>& observable() const { return _state; }
  [[nodiscard]] ListenHandle listen(Listener listener) const { return _state.listen(std::move(listener)); }

  // Once: starts the 900-s node-list check and the telemetry reporter.
  const VpnState& build();
  // Stops the monitor, the live check and the node-list check.
  void dispose();

  // Tunnel switching; none of these fails its caller.
  Task<void> toggleConnection();
  Task<void> reconnect(VpnNode node);
  void selectNode(VpnNode node);
  void syncConnectedState();
  Task<void> reloadConfig();
  // Fails only when the settings store fails, after every step ran.
  Task<void> clearAccountState();
  std::optional<WallTime> runningSince() const;
  Task<bool> reconnectForControl();

  // Node list.
  Task<void> loadNodes();
  Task<void> refreshNodesIfDue();
  // None when skipped, false when the refresh applied nothing.
  Task<std::optional<bool>> refreshNodesForControl();
  Task<void> checkAllLatencies();

  // Internals, public for the monitor's callbacks and the tests.
  Task<bool> _refreshNodesFromApi(std::optional<std::string> lastId, std::uint64_t gen, bool measureLatency = true);
  Task<void> _refreshNodesWhenAllLinesDown();
  Task<void> _refreshNodesOnCdnSwitch(std::string nodeId);
  Task<std::int64_t> _pingNode(VpnNode node);
  // Never fails: a refused write is a debug line and the list stays applied.
  Task<void> _cacheNodes(std::vector<VpnNode> nodes);
  bool _hasMonitor() const { return _monitor != nullptr; }
  bool _liveCheckRunning() const { return _liveCheckTimer != nullptr; }
  int _liveCheckMisses() const { return _misses; }
  std::uint64_t _generation() const { return _gen; }

 private:
  using Attempt = std::uint64_t;

  void _setState(VpnState next);
  void _update(VpnState::Changes changes) { _setState(_state.get().copyWith(std::move(changes))); }
  bool _current(Attempt attempt) const { return attempt == _attempt; }
  void _start(Task<void> task);
  void _debug(const std::string& line) const { debug_console::say(_debugSink, line); }

  Task<void> _disconnect();
  Task<void> _connect();
  // Records the configuration, (stops the running tunnel,) starts, and ends
  // connected or in error with the prefix; connect and reconnect share it.
  Task<void> _runStart(Attempt attempt, VpnNode node, std::vector<VpnNode> nodes, bool stopFirst,
                       std::string failurePrefix);
  void _rememberNode(std::string id);
  // The ending of a start that a newer attempt overtook.
  Task<void> _endStaleStart(bool started);
  Task<void> _recordRunningConfig(const VpnNode& node, const std::vector<VpnNode>& nodes);
  Task<void> _reloadIfConfigStale();
  Task<void> _waitWhileConnecting();
  void _flushOnTunTotalFailure(const std::string& failure, const std::string& nodeId);
  void _flush(std::optional<std::string> activeTag, std::optional<std::string> activeOutboundTag = std::nullopt);

  void _startHealthMonitor(const VpnNode& node, const std::vector<VpnNode>& nodes);
  HealthMonitorSetup _monitorSetup(const VpnNode& node, const MonitorPlan& plan,
                                   std::shared_ptr<std::weak_ptr<HealthMonitor>> madeFor);
  void _stopHealthMonitor();
  void _startLiveCheck();
  void _stopLiveCheck();
  Task<void> _verifyServiceAlive();
  Task<void> _onServiceDied();

  std::optional<std::string> _storedLastNodeId() const;
  bool _troubleRefreshAllowed() const;

  Executor _executor;
  Clock& _clock;
  DebugConsole _debugSink;
  Collaborators _c;
  Observable<VpnState> _state{VpnState::initial()};

  Attempt _attempt = 0;
  std::uint64_t _gen = 0;
  bool _built = false;

  std::shared_ptr<HealthMonitor> _monitor;
  std::unique_ptr<TickTimer> _liveCheckTimer;
  bool _liveCheckInFlight = false;
  int _misses = 0;

  std::unique_ptr<TickTimer> _nodesTimer;
  int _refreshesRunning = 0;
  std::optional<SteadyTime> _lastNodesRefreshAt;
  std::optional<SteadyTime> _lastAllLinesDownRefreshAt;
  std::map<std::string, SteadyTime> _cdnRefreshAt;
};

}  // namespace talpex
