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
#include "app/core/runtime/shared_task.h"
#include "app/core/runtime/tick_timer.h"
#include "app/core/utils/debug_console.h"
#include "app/core/utils/settings_service.h"
#include "app/features/vpn/core/vpn_core.h"
#include "app/features/vpn/data/vpn_state.h"
#include "app/features/vpn/telemetry/node_telemetry.h"
#include "app/features/vpn/health/health_monitor.h"
#include "app/features/vpn/providers/node_list.h"
#include "app/features/vpn/providers/vpn_service.h"

namespace talpex {

// The one holder of the tunnel's state: switches the tunnel on and off,
// moves it to another node, adopts a running one and watches it while it
// runs (live check and line monitor). The node list in that state is kept in
// step with the backend by its NodeList, which this notifier asks.
// Everything runs on the engine loop, without locks.
//
// Every start, stop, move, adoption, death and account clear is an attempt
// with its own number; work of an attempt that a newer one has overtaken
// writes no state, sends nothing more and starts no monitor. Work begun
// before a sign-out compares the account generation instead.
//
// Make it with create(): its coroutines hold it, and it listens for failed
// calls to the core from then on (see suspectLost).
class VpnNotifier : public std::enable_shared_from_this<VpnNotifier>, private NodeListHost {
  friend struct VpnNotifierPeer;  // the tests' way in

 public:
  using Listener = Observable<VpnState>::Listener;
  using NodeFetch = NodeList::NodeFetch;
  using NodePinger = NodeList::NodePinger;
  using TelemetryFlush =
      std::function<Task<void>(std::optional<std::string> activeTag, std::optional<std::string> activeOutboundTag)>;
  using ActiveTagQuery = std::function<Task<std::optional<std::string>>()>;

  static constexpr Duration kLiveCheckEvery = std::chrono::seconds(20);
  static constexpr int kLiveCheckMissLimit = 2;
  // After a sign that the tunnel is gone, the second check comes this soon.
  static constexpr Duration kEarlyRecheckAfter = std::chrono::seconds(2);
  // How many more checks, that far apart, a run of failed core calls earns
  // while it goes on and the worker still says "running".
  static constexpr int kEarlyRechecks = 4;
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
  // The state as a read-only observable (what the home controller listens to);
  // this notifier is its only writer.
  const Observable<VpnState>& observable() const { return _state; }
  [[nodiscard]] ListenHandle listen(Listener listener) const { return _state.listen(std::move(listener)); }

  // Once: starts the 900-s node-list check and the telemetry reporter.
  const VpnState& build();
  // Stops the monitor, the live check, the node-list check and the
  // listening for failed core calls.
  void dispose();

  // A sign that the tunnel may be gone (a call to its core failed): while
  // connected, the live check runs at once (or the one in flight counts)
  // and again 2 s after a miss, or after a "running" answer while the
  // core's calls still fail (kEarlyRechecks times at most in a run of
  // failures), so a dead core is found within seconds however its death
  // and the checks interleave, while the 20-s tick and the two-miss rule stay.
  void suspectLost();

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

  // Node list (NodeList).
  Task<void> loadNodes();
  Task<void> refreshNodesIfDue();
  // None when skipped, false when the refresh applied nothing.
  Task<std::optional<bool>> refreshNodesForControl();
  Task<void> checkAllLatencies();

 private:
  using Attempt = std::uint64_t;

  // What the node list asks.
  std::shared_ptr<void> holdForNodeList() override { return shared_from_this(); }
  const VpnState& nodeListState() const override { return _state.get(); }
  void updateNodeList(VpnState::Changes changes) override { _update(std::move(changes)); }
  void nodeListApplied() override;
  Task<void> waitWhileConnecting() override { return _waitWhileConnecting(); }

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
  // The live check in flight, or a new one: one status query at a time,
  // shared by whoever asks meanwhile.
  SharedTask<void> _checkAliveNow();
  // A check of the early kind: it may be followed by another (_afterEarlyLook).
  void _lookEarly();
  void _afterEarlyLook();
  void _recheckSoon();
  Task<void> _verifyServiceAlive();
  Task<void> _onServiceDied();

  Executor _executor;
  Clock& _clock;
  DebugConsole _debugSink;
  Collaborators _c;
  Observable<VpnState> _state{VpnState::initial()};

  Attempt _attempt = 0;
  bool _built = false;

  std::shared_ptr<HealthMonitor> _monitor;
  std::unique_ptr<TickTimer> _liveCheckTimer;
  std::unique_ptr<TickTimer> _recheckTimer;
  SharedTask<void> _liveCheck;
  int _misses = 0;
  int _rechecksLeft = 0;
  // The run of failed core calls those rechecks were given for (0: none).
  std::uint64_t _rechecksRun = 0;
  ListenHandle _coreFailures;

  NodeList _nodes;
};

}  // namespace talpex
