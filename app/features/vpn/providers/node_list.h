#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/clock.h"
#include "app/core/runtime/tick_timer.h"
#include "app/core/utils/debug_console.h"
#include "app/core/utils/settings_service.h"
#include "app/features/vpn/data/vpn_node.h"
#include "app/features/vpn/data/vpn_state.h"

namespace talpex {

// What the node list asks of the tunnel state machine that holds it: the
// state (where the list, the current node and the latencies live) and its
// one writer, and what follows an applied list.
class NodeListHost {
 public:
  virtual ~NodeListHost() = default;
  // Keeps the host (and so the list) alive while the list's work runs.
  virtual std::shared_ptr<void> holdForNodeList() = 0;
  virtual const VpnState& nodeListState() const = 0;
  virtual void updateNodeList(VpnState::Changes changes) = 0;
  // A fetched list was applied: the running tunnel may use old credentials.
  virtual void nodeListApplied() = 0;
  // Until the tunnel is no longer connecting (at most 30 s).
  virtual Task<void> waitWhileConnecting() = 0;
};

// The node list of the tunnel state: loaded from the cache and the backend,
// refreshed (every 900 s while connected, when every line is down, on a
// switch to CDN, for the backend's control), cached in the settings, and
// ordered by the latency of each primary node. Every fetch belongs to an
// account generation; a fetch that the account outlived applies nothing.
// Single event loop.
class NodeList {
 public:
  using NodeFetch = std::function<Task<std::vector<VpnNode>>()>;
  using NodePinger = std::function<Task<std::int64_t>(std::string host, std::int64_t port)>;

  static constexpr Duration kNodesCheckEvery = std::chrono::seconds(900);
  static constexpr Duration kRefreshSpacing = std::chrono::seconds(300);
  static constexpr Duration kAllLinesDownSpacing = std::chrono::seconds(600);
  static constexpr Duration kCdnRefreshSpacing = std::chrono::seconds(300);
  static constexpr int kFetchAttempts = 3;

  struct Collaborators {
    SettingsService* settings = nullptr;  // must outlive the list
    NodeFetch fetchNodes;                 // GET /nodes
    NodePinger ping;                      // default: node_latency::tcpPing on the list's clock
    std::function<void()> rotateCdnSeed;  // default: XrayCdn::rotateSeed
  };

  NodeList(NodeListHost& host, Executor executor, Clock& clock, DebugConsole debug, Collaborators collaborators);

  // The 900-s check (a refresh when due while connected); stopped by
  // stopChecks and by the list's end.
  void startChecks();
  void stopChecks();
  // The account is gone: work begun for it applies nothing, and the next
  // refresh is due at once.
  void forgetAccount();
  std::uint64_t generation() const { return _gen; }

  // From the cache when the list is empty (then refreshed in the
  // background), else refreshed.
  Task<void> load();
  Task<void> refreshIfDue();
  // None when skipped, false when the refresh applied nothing.
  Task<std::optional<bool>> refreshForControl();
  // At most every 600 s, and every 300 s per node.
  Task<void> refreshWhenAllLinesDown();
  Task<void> refreshOnCdnSwitch(std::string nodeId);
  Task<void> checkAllLatencies();

 private:
  friend struct VpnNotifierPeer;  // the tests' way in

  // Up to three fetches; true when one was applied.
  Task<bool> _refreshFromApi(std::optional<std::string> lastId, std::uint64_t gen, bool measureLatency = true);
  Task<std::int64_t> _pingNode(VpnNode node);
  const VpnState& _state() const { return _host.nodeListState(); }
  void _update(VpnState::Changes changes) { _host.updateNodeList(std::move(changes)); }
  void _start(Task<void> task);
  void _debug(const std::string& line) const { debug_console::say(_debugSink, line); }
  std::optional<std::string> _storedLastNodeId() const;
  bool _troubleRefreshAllowed() const;
  // Never fails: a refused write is a debug line and the list stays applied.
  Task<void> _cache(std::vector<VpnNode> nodes);

  NodeListHost& _host;
  Executor _executor;
  Clock& _clock;
  DebugConsole _debugSink;
  Collaborators _c;

  std::uint64_t _gen = 0;
  std::unique_ptr<TickTimer> _checkTimer;
  int _refreshesRunning = 0;
  std::optional<SteadyTime> _lastRefreshAt;
  std::optional<SteadyTime> _lastAllLinesDownRefreshAt;
  std::map<std::string, SteadyTime> _cdnRefreshAt;
};

}  // namespace talpex
