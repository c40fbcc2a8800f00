#include "app/features/vpn/providers/vpn_notifier.h"

#include <algorithm>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"
#include "app/core/utils/ui_log.h"
#include "app/core/runtime/one_shot_waiter.h"
#include "app/features/vpn/core/config_generator.h"
#include "app/features/vpn/core/core_control.h"
#include "app/features/vpn/core/xray_cdn.h"
#include "app/features/vpn/providers/node_choice.h"
#include "app/features/vpn/health/net_reachability.h"
#include "app/features/vpn/health/node_latency.h"
#include "app/features/vpn/health/outbound_health_monitor.h"

// g++ 12 warns about the awaitable frame's own operator delete in these
// coroutines; the frame is allocated and freed by the awaitable itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace talpex {
namespace {

const char* statusName(VpnStatus status) {
  switch (status) {
    case VpnStatus::disconnected: return "disconnected";
    case VpnStatus::connecting: return "connecting";
    case VpnStatus::connected: return "connected";
    case VpnStatus::error: return "error";
  }
  return "unknown";
}

std::optional<std::string> idOf(const std::optional<VpnNode>& node) {
  if (!node) return std::nullopt;
  return node->id;
}

}  // namespace

std::shared_ptr<VpnNotifier> VpnNotifier::create(Executor executor, Clock& clock, DebugConsole debug,
                                                 Collaborators collaborators) {
  return std::make_shared<VpnNotifier>(std::move(executor), clock, std::move(debug), std::move(collaborators));
}

VpnNotifier::VpnNotifier(Executor executor, Clock& clock, DebugConsole debug, Collaborators collaborators)
    : _executor(std::move(executor)), _clock(clock), _debugSink(std::move(debug)), _c(std::move(collaborators)) {
  if (!_c.ping) {
    _c.ping = [&clock](std::string host, std::int64_t port) {
      return node_latency::tcpPing(clock, std::move(host), port);
    };
  }
  if (!_c.activeOutboundTag) {
    _c.activeOutboundTag = [core = _c.core, &clock] {
      return core_control::fetchActiveOutboundTag(core->control(), clock);
    };
  }
  if (!_c.isOnline) _c.isOnline = [](bool thorough) { return NetReachability::isOnline(thorough); };
  if (!_c.hasUsableIpv6) _c.hasUsableIpv6 = [] { return XrayCdn::hasUsableIpv6(); };
  if (!_c.rotateCdnSeed) _c.rotateCdnSeed = [] { XrayCdn::rotateSeed(); };
}

void VpnNotifier::_setState(VpnState next) {
  if (next != _state.get()) _state.set(std::move(next));
}

void VpnNotifier::_start(Task<void> task) { spawn::start(_executor, std::move(task)); }

void VpnNotifier::_flush(std::optional<std::string> activeTag, std::optional<std::string> activeOutboundTag) {
  if (!_c.flushTelemetry) return;
  auto flush = _c.flushTelemetry;
  // A flush never delays or fails a transition.
  _start(spawn::invoke(
      [flush, activeTag = std::move(activeTag), outboundTag = std::move(activeOutboundTag)]() -> Task<void> {
        try {
          auto run = flush(activeTag, outboundTag);
          co_await std::move(run);
        } catch (const std::exception&) {
        }
      }));
}

const VpnState& VpnNotifier::build() {
  if (!_built) {
    _built = true;
    _nodesTimer = std::make_unique<TickTimer>(_clock, _executor);
    std::weak_ptr<VpnNotifier> weak = weak_from_this();
    _nodesTimer->every(kNodesCheckEvery, [weak] {
      auto self = weak.lock();
      if (self && self->state().status() == VpnStatus::connected) self->_start(self->refreshNodesIfDue());
    });
    if (_c.ensureReporterStarted) _c.ensureReporterStarted();
  }
  return _state.get();
}

void VpnNotifier::dispose() {
  if (_monitor) {
    auto monitor = std::move(_monitor);
    monitor->stop();
  }
  _stopLiveCheck();
  _nodesTimer.reset();
}

// ---- switching ---------------------------------------------------------

Task<void> VpnNotifier::toggleConnection() {
  const auto status = state().status();
  if (status == VpnStatus::connected || status == VpnStatus::connecting) {
    auto run = _disconnect();
    co_await std::move(run);
  } else {
    auto run = _connect();
    co_await std::move(run);
  }
}

Task<void> VpnNotifier::_disconnect() {
  auto self = shared_from_this();
  const VpnStatus before = state().status();
  UiLog::log(std::string("toggle: disconnect (was ") + statusName(before) + ")");
  const auto nodeId = idOf(state().currentNode());
  const Attempt attempt = ++_attempt;
  _stopHealthMonitor();
  _update({.status = VpnStatus::disconnected, .degraded = false});
  std::optional<std::string> outboundTag;
  if (before == VpnStatus::connected) {
    auto query = _c.activeOutboundTag();
    outboundTag = co_await std::move(query);
  }
  // A connect that began while the tag was asked for owns the tunnel now.
  if (_current(attempt)) {
    std::optional<std::string> failure;
    try {
      auto stop = _c.service->stopVpn();
      co_await std::move(stop);
    } catch (const std::exception& e) {
      failure = errors::describe(e);
    }
    if (failure && _current(attempt)) _update({.error = "Disconnect error: " + *failure});
  }
  _flush(nodeId, outboundTag);
}

Task<void> VpnNotifier::_connect() {
  auto self = shared_from_this();
  const auto node = state().currentNode();
  if (!node) {
    UiLog::log("toggle: connect rejected — no node selected");
    _update({.error = "Please select a server first"});
    co_return;
  }
  UiLog::log("toggle: connect (node=" + node->id + ")");
  const Attempt attempt = ++_attempt;
  _update({.status = VpnStatus::connecting, .error = std::nullopt});
  auto run = _runStart(attempt, *node, state().nodes(), false, "Connection failed: ");
  co_await std::move(run);
}

Task<void> VpnNotifier::_runStart(Attempt attempt, VpnNode node, std::vector<VpnNode> nodes, bool stopFirst,
                                  std::string failurePrefix) {
  auto self = shared_from_this();
  std::optional<std::string> failure;
  bool started = false;
  try {
    auto record = _recordRunningConfig(node, nodes);
    co_await std::move(record);
    if (!_current(attempt)) co_return;
    if (stopFirst) {
      auto stop = _c.service->stopVpn();
      co_await std::move(stop);
      if (!_current(attempt)) co_return;
    }
    auto start = _c.service->startVpn(node, nodes);
    co_await std::move(start);
    started = true;
    if (_current(attempt)) {
      _update({.status = VpnStatus::connected, .degraded = _c.service->isDegraded()});
      _startHealthMonitor(node, nodes);
      _start(_reloadIfConfigStale());
    }
  } catch (const std::exception& e) {
    failure = errors::describe(e);
  }
  if (!_current(attempt)) {
    auto end = _endStaleStart(started && !failure);
    co_await std::move(end);
    co_return;
  }
  if (!failure) co_return;
  // The monitor and the live check go first: nothing may watch a stopped tunnel.
  _stopHealthMonitor();
  _update({.status = VpnStatus::error, .error = failurePrefix + *failure});
  auto stop = _c.service->stopVpn();
  co_await std::move(stop);
  _flushOnTunTotalFailure(*failure, node.id);
}

Task<void> VpnNotifier::_endStaleStart(bool started) {
  // A newer attempt owns the tunnel now. A start that succeeded after the
  // user switched off (or after a sign-out) leaves a tunnel nobody watches:
  // stop it once, unless a newer start is already on its way or up.
  if (!started) co_return;
  const auto status = state().status();
  if (status == VpnStatus::connecting || status == VpnStatus::connected) co_return;
  auto stop = _c.service->stopVpn();
  co_await std::move(stop);
}

Task<void> VpnNotifier::reconnect(VpnNode node) {
  auto self = shared_from_this();
  UiLog::log("reconnect: switching to node=" + node.id);
  _rememberNode(node.id);
  const Attempt attempt = ++_attempt;
  _update({.status = VpnStatus::connecting, .currentNode = node, .error = std::nullopt});
  _stopHealthMonitor();
  auto run = _runStart(attempt, node, state().nodes(), true, "Failed to switch server: ");
  co_await std::move(run);
}

void VpnNotifier::_rememberNode(std::string id) {
  _start(spawn::invoke([self = shared_from_this(), id = std::move(id)]() -> Task<void> {
    try {
      auto store = self->_c.settings->setLastNodeId(id);
      co_await std::move(store);
    } catch (const std::exception& e) {
      self->_debug("VpnNotifier: failed to store the last node: " + errors::describe(e));
    }
  }));
}

void VpnNotifier::selectNode(VpnNode node) {
  _rememberNode(node.id);
  _update({.currentNode = std::move(node)});
}

void VpnNotifier::syncConnectedState() {
  ++_attempt;
  _update({.status = VpnStatus::connected, .error = std::nullopt, .degraded = _c.service->isDegraded()});
  if (const auto node = state().currentNode()) {
    try {
      _startHealthMonitor(*node, state().nodes());
    } catch (const std::exception& e) {
      // The adopted tunnel runs on; the live check still watches it.
      _debug("VpnNotifier: health monitor failed to start: " + errors::describe(e));
    }
  }
  _start(_reloadIfConfigStale());
}

Task<void> VpnNotifier::reloadConfig() {
  if (state().status() != VpnStatus::connected || !state().currentNode()) co_return;
  _debug("VpnNotifier: Reloading config due to settings change...");
  auto run = reconnect(*state().currentNode());
  co_await std::move(run);
}

Task<void> VpnNotifier::_recordRunningConfig(const VpnNode& node, const std::vector<VpnNode>& nodes) {
  auto fingerprint = _c.core->connectionFingerprint(node, nodes);
  auto storeFingerprint = _c.settings->setRunningConfigFingerprint(std::move(fingerprint));
  co_await std::move(storeFingerprint);
  const auto nowMs = std::chrono::floor<std::chrono::milliseconds>(_clock.wallNow().time_since_epoch()).count();
  auto storeStart = _c.settings->setRunningConfigStartedAtMs(nowMs);
  co_await std::move(storeStart);
}

Task<void> VpnNotifier::_reloadIfConfigStale() {
  auto self = shared_from_this();
  const auto node = state().currentNode();
  if (state().status() != VpnStatus::connected || !node) co_return;
  std::optional<std::string> stored;
  try {
    stored = _c.settings->runningConfigFingerprint();
  } catch (const std::exception& e) {
    _debug("VpnNotifier: cannot read the running configuration: " + errors::describe(e));
    co_return;
  }
  if (!stored || _c.core->connectionFingerprint(*node, state().nodes()) == *stored) co_return;
  UiLog::log("nodes: credentials changed for " + node->id + " → reload");
  auto run = reconnect(*node);
  co_await std::move(run);
}

std::optional<WallTime> VpnNotifier::runningSince() const {
  const auto ms = _c.settings->runningConfigStartedAtMs();
  if (!ms) return std::nullopt;
  return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::milliseconds(*ms)));
}

void VpnNotifier::_flushOnTunTotalFailure(const std::string& failure, const std::string& nodeId) {
  if (NodeTelemetry::isTunTotalFailure(failure)) _flush(nodeId);
}

Task<void> VpnNotifier::clearAccountState() {
  auto self = shared_from_this();
  const auto nodeId = idOf(state().currentNode());
  // The in-memory steps come first and cannot fail, so a refused settings
  // write never leaves the old account's work running.
  ++_gen;
  ++_attempt;
  _lastNodesRefreshAt.reset();
  _stopHealthMonitor();
  _setState(VpnState::initial());
  if (_c.resetRemoteControl) _c.resetRemoteControl();
  _flush(nodeId);
  std::exception_ptr first;
  try {
    auto clear = _c.settings->clearCachedNodes();
    co_await std::move(clear);
  } catch (...) {
    first = std::current_exception();
  }
  try {
    auto clear = _c.settings->clearRemoteControl();
    co_await std::move(clear);
  } catch (...) {
    if (!first) first = std::current_exception();
  }
  if (first) std::rethrow_exception(first);
}

Task<bool> VpnNotifier::reconnectForControl() {
  auto self = shared_from_this();
  const auto node = state().currentNode();
  if (state().status() != VpnStatus::connected || !node) co_return false;
  UiLog::log("control: reconnect requested by backend");
  auto run = reconnect(*node);
  co_await std::move(run);
  auto wait = _waitWhileConnecting();
  co_await std::move(wait);
  co_return state().status() == VpnStatus::connected;
}

Task<void> VpnNotifier::_waitWhileConnecting() {
  auto self = shared_from_this();
  const auto deadline = _clock.steadyNow() + kConnectingWait;
  while (state().status() == VpnStatus::connecting && _clock.steadyNow() < deadline) {
    auto pause = _clock.sleepFor(kConnectingPoll);
    co_await std::move(pause);
  }
}

// ---- monitor and live check ------------------------------------------

void VpnNotifier::_startHealthMonitor(const VpnNode& node, const std::vector<VpnNode>& nodes) {
  _startLiveCheck();
  if (_monitor) {
    auto previous = std::move(_monitor);
    previous->stop();
  }
  if (state().tempAuto()) _update({.tempAuto = false});
  const MonitorPlan plan = _c.core->monitorPlan(node, nodes);
  if (plan.tags.empty() || !_c.monitors) return;
  auto madeFor = std::make_shared<std::weak_ptr<HealthMonitor>>();
  auto monitor = _c.monitors(_monitorSetup(node, plan, madeFor));
  if (!monitor) return;
  *madeFor = monitor;
  // Stored before it starts, so that a callback from start() already counts.
  _monitor = monitor;
  monitor->start();
}

HealthMonitorSetup VpnNotifier::_monitorSetup(const VpnNode& node, const MonitorPlan& plan,
                                              std::shared_ptr<std::weak_ptr<HealthMonitor>> madeFor) {
  std::weak_ptr<VpnNotifier> weak = weak_from_this();
  // A callback acts only for the monitor it was made for, while that one is current.
  auto owner = [weak, madeFor]() -> std::shared_ptr<VpnNotifier> {
    auto self = weak.lock();
    if (!self || !self->_monitor || self->_monitor != madeFor->lock()) return nullptr;
    return self;
  };
  HealthMonitorSetup setup;
  setup.canSwitch = !plan.locked;
  setup.mainTags = plan.tags;
  setup.altTags = _c.core->altProtocolTags(node);
  setup.cdnTags = _c.core->cdnFallbackTags(node);
  setup.control = &_c.core->control();
  const auto features = _c.core->clientFeatures();
  if (std::find(features.begin(), features.end(), "xhttp-cdn") != features.end()) {
    setup.isOnline = _c.isOnline;
    setup.hasUsableIpv6 = _c.hasUsableIpv6;
    setup.isV6Tag = [core = _c.core](const std::string& tag) {
      return core->parseOutboundTag(tag).addressFamily == "v6";
    };
  }
  setup.onAlert = [weak](const std::string& text) {
    if (auto self = weak.lock()) self->_debug("HealthMonitor alert: " + text);
  };
  setup.onAllLinesDown = [owner] {
    if (auto self = owner()) self->_start(self->_refreshNodesWhenAllLinesDown());
  };
  setup.onCdnChanged = [owner, nodeId = node.id](bool viaCdn) {
    auto self = owner();
    if (!self) return;
    if (self->state().viaCdn() != viaCdn) self->_update({.viaCdn = viaCdn});
    if (viaCdn) self->_start(self->_refreshNodesOnCdnSwitch(nodeId));
  };
  setup.onTempAutoChanged = [owner](bool on) {
    if (auto self = owner()) self->_update({.tempAuto = on});
  };
  return setup;
}

void VpnNotifier::_stopHealthMonitor() {
  _stopLiveCheck();
  if (_monitor) {
    auto monitor = std::move(_monitor);
    monitor->stop();
  }
  if (state().viaCdn()) _update({.viaCdn = false});
  if (state().tempAuto()) _update({.tempAuto = false});
}

void VpnNotifier::_startLiveCheck() {
  _stopLiveCheck();
  _liveCheckTimer = std::make_unique<TickTimer>(_clock, _executor);
  std::weak_ptr<VpnNotifier> weak = weak_from_this();
  _liveCheckTimer->every(kLiveCheckEvery, [weak] {
    if (auto self = weak.lock()) self->_start(self->_verifyServiceAlive());
  });
}

void VpnNotifier::_stopLiveCheck() {
  _liveCheckTimer.reset();
  _misses = 0;
}

Task<void> VpnNotifier::_verifyServiceAlive() {
  auto self = shared_from_this();
  // One check at a time, and an answer counts only for the connection that asked.
  if (state().status() != VpnStatus::connected || _liveCheckInFlight) co_return;
  _liveCheckInFlight = true;
  const Attempt attempt = _attempt;
  bool running = false;
  try {
    auto check = _c.service->checkStatus();
    running = co_await std::move(check);
  } catch (const std::exception&) {
    running = false;
  }
  _liveCheckInFlight = false;
  if (!_current(attempt) || state().status() != VpnStatus::connected) co_return;
  if (running) {
    _misses = 0;
    if (state().degraded() != _c.service->isDegraded()) _update({.degraded = _c.service->isDegraded()});
    co_return;
  }
  ++_misses;
  if (_misses < kLiveCheckMissLimit) {
    _debug("VpnNotifier: live-check miss (" + std::to_string(_misses) + "/" + std::to_string(kLiveCheckMissLimit) +
           ")");
    co_return;
  }
  auto died = _onServiceDied();
  co_await std::move(died);
}

Task<void> VpnNotifier::_onServiceDied() {
  _debug("VpnNotifier: sing-box died mid-session (2 consecutive misses)");
  UiLog::log("live-check: sing-box died mid-session → error state");
  const auto nodeId = idOf(state().currentNode());
  ++_attempt;
  _stopHealthMonitor();
  _c.telemetry->recordMidSessionDeath();
  _update({.status = VpnStatus::error, .error = "Connection lost: VPN core stopped unexpectedly", .degraded = false});
  try {
    auto stop = _c.service->stopVpn();
    co_await std::move(stop);
  } catch (const std::exception&) {
  }
  _flush(nodeId);
}

// ---- node list -----------------------------------------------------------

std::optional<std::string> VpnNotifier::_storedLastNodeId() const { return _c.settings->lastNodeId(); }

Task<void> VpnNotifier::loadNodes() {
  auto self = shared_from_this();
  const auto lastId = _storedLastNodeId();
  const auto gen = _gen;
  if (state().error()) _update({.error = std::nullopt});
  if (!state().nodes().empty()) {
    _start(spawn::invoke([self, lastId, gen]() -> Task<void> {
      auto refresh = self->_refreshNodesFromApi(lastId, gen);
      co_await std::move(refresh);
    }));
    co_return;
  }
  std::optional<std::string> cached;
  try {
    cached = _c.settings->cachedNodes();
    if (cached) {
      auto nodes = node_choice::decodeCached(*cached);
      if (!nodes.empty()) {
        auto current = node_choice::afterRefresh(nodes, std::nullopt, lastId);
        _update({.currentNode = std::move(current), .nodes = std::move(nodes)});
        _start(spawn::invoke([self, lastId, gen]() -> Task<void> {
          auto refresh = self->_refreshNodesFromApi(lastId, gen);
          co_await std::move(refresh);
        }));
        co_return;
      }
    }
  } catch (const std::exception& e) {
    _debug("Failed to restore cached nodes: " + errors::describe(e));
  }
  auto refresh = _refreshNodesFromApi(lastId, gen);
  co_await std::move(refresh);
}

Task<bool> VpnNotifier::_refreshNodesFromApi(std::optional<std::string> lastId, std::uint64_t gen,
                                             bool measureLatency) {
  auto self = shared_from_this();
  // A count rather than a flag: loadNodes may overlap another refresh, and
  // the first to end must not clear the mark of the one still running.
  ++_refreshesRunning;
  struct Running {
    int& count;
    ~Running() { --count; }
  } running{_refreshesRunning};
  std::string lastFailure;
  for (int attempt = 0; attempt < kFetchAttempts; ++attempt) {
    std::optional<std::string> failure;
    try {
      auto fetch = _c.fetchNodes();
      auto fetched = co_await std::move(fetch);
      if (gen != _gen) co_return false;
      _c.rotateCdnSeed();
      auto shown = fetched;
      if (!measureLatency && !state().nodeLatencies().empty()) {
        shown = node_latency::sortNodesByLatency(fetched, state().nodeLatencies());
      }
      auto cache = _cacheNodes(shown);
      co_await std::move(cache);
      if (gen != _gen) co_return false;
      auto current = node_choice::afterRefresh(fetched, idOf(state().currentNode()), lastId);
      // An empty list keeps the old current node: copyWith cannot clear it.
      _update({.currentNode = std::move(current), .nodes = std::move(shown), .error = std::nullopt});
      _lastNodesRefreshAt = _clock.steadyNow();
      if (attempt > 0) _debug("loadNodes succeeded on retry #" + std::to_string(attempt));
      _start(_reloadIfConfigStale());
      if (measureLatency) _start(checkAllLatencies());
      co_return true;
    } catch (const std::exception& e) {
      failure = errors::describe(e);
    }
    if (gen != _gen) co_return false;
    lastFailure = *failure;
    _debug("loadNodes attempt " + std::to_string(attempt + 1) + "/" + std::to_string(kFetchAttempts) +
           " failed: " + lastFailure);
    if (attempt + 1 < kFetchAttempts) {
      auto pause = _clock.sleepFor(attempt == 0 ? std::chrono::seconds(1) : std::chrono::seconds(3));
      co_await std::move(pause);
    }
  }
  _debug("loadNodes: all attempts failed, last error: " + lastFailure);
  if (state().nodes().empty()) {
    _update({.error = "Failed to load servers: " + lastFailure});
  } else {
    _debug("Node refresh failed (all retries), using cached nodes");
  }
  co_return false;
}

Task<void> VpnNotifier::refreshNodesIfDue() {
  auto self = shared_from_this();
  if (state().nodes().empty() || _refreshesRunning > 0) co_return;
  if (_lastNodesRefreshAt && _clock.steadyNow() - *_lastNodesRefreshAt < kRefreshSpacing) co_return;
  auto refresh = _refreshNodesFromApi(_storedLastNodeId(), _gen, false);
  co_await std::move(refresh);
}

bool VpnNotifier::_troubleRefreshAllowed() const {
  return state().status() == VpnStatus::connected && !state().nodes().empty() && _refreshesRunning == 0;
}

Task<void> VpnNotifier::_refreshNodesWhenAllLinesDown() {
  auto self = shared_from_this();
  if (!_troubleRefreshAllowed()) co_return;
  const auto now = _clock.steadyNow();
  if (_lastAllLinesDownRefreshAt && now - *_lastAllLinesDownRefreshAt < kAllLinesDownSpacing) co_return;
  _lastAllLinesDownRefreshAt = now;
  UiLog::log("nodes: all lines down → refresh /nodes once");
  auto refresh = _refreshNodesFromApi(_storedLastNodeId(), _gen, false);
  co_await std::move(refresh);
}

Task<void> VpnNotifier::_refreshNodesOnCdnSwitch(std::string nodeId) {
  auto self = shared_from_this();
  if (!_troubleRefreshAllowed()) co_return;
  const auto now = _clock.steadyNow();
  const auto it = _cdnRefreshAt.find(nodeId);
  if (it != _cdnRefreshAt.end() && now - it->second < kCdnRefreshSpacing) co_return;
  _cdnRefreshAt[nodeId] = now;
  UiLog::log("nodes: switched to CDN → refresh /nodes once");
  auto refresh = _refreshNodesFromApi(_storedLastNodeId(), _gen, false);
  co_await std::move(refresh);
}

Task<std::optional<bool>> VpnNotifier::refreshNodesForControl() {
  auto self = shared_from_this();
  if (state().nodes().empty() || _refreshesRunning > 0) co_return std::nullopt;
  const auto gen = _gen;
  auto refresh = _refreshNodesFromApi(_storedLastNodeId(), gen, false);
  const bool applied = co_await std::move(refresh);
  if (gen != _gen) co_return std::nullopt;
  if (!applied) co_return false;
  // Once round the loop, so that a reconnect the refresh started sets `connecting`.
  co_await asio::post(_executor, asio::use_awaitable);
  auto wait = _waitWhileConnecting();
  co_await std::move(wait);
  co_return true;
}

Task<void> VpnNotifier::checkAllLatencies() {
  auto self = shared_from_this();
  const auto gen = _gen;
  std::vector<VpnNode> primaries;
  for (const auto& n : state().nodes()) {
    if (!n.isBackup) primaries.push_back(n);
  }
  const auto backups = state().nodes().size() - primaries.size();
  _debug("checkAllLatencies: probing " + std::to_string(primaries.size()) + " primary nodes, skipped " +
         std::to_string(backups) + " backup nodes");
  const auto started = _clock.steadyNow();
  auto results = std::make_shared<std::vector<std::int64_t>>(primaries.size(), node_latency::kFailed);
  auto left = std::make_shared<std::size_t>(primaries.size());
  auto done = std::make_shared<OneShotWaiter>();
  if (primaries.empty()) done->wake();
  for (std::size_t i = 0; i < primaries.size(); ++i) {
    _start(spawn::invoke([self, node = primaries[i], i, results, left, done]() -> Task<void> {
      try {
        auto ping = self->_pingNode(node);
        (*results)[i] = co_await std::move(ping);
      } catch (const std::exception&) {
        (*results)[i] = node_latency::kFailed;
      }
      if (--*left == 0) done->wake();
    }));
  }
  co_await done->wait(_executor, asio::use_awaitable);
  std::map<std::string, std::int64_t> latencies;
  std::size_t reachable = 0;
  for (std::size_t i = 0; i < primaries.size(); ++i) {
    latencies[primaries[i].id] = (*results)[i];
    if ((*results)[i] > 0) ++reachable;
  }
  _debug("checkAllLatencies: done in " + std::to_string(toMillis(_clock.steadyNow() - started)) + "ms — " +
         std::to_string(reachable) + "/" + std::to_string(primaries.size()) + " reachable");
  if (gen != _gen) co_return;
  auto sorted = node_latency::sortNodesByLatency(state().nodes(), latencies);
  auto current = state().currentNode();
  if (!current) {
    current = node_choice::firstPrimaryOrFirst(sorted);
    if (current && current->isBackup) current.reset();
  }
  _update({.currentNode = current, .nodes = sorted, .nodeLatencies = std::move(latencies)});
  if (!sorted.empty()) _start(_cacheNodes(std::move(sorted)));
}

Task<std::int64_t> VpnNotifier::_pingNode(VpnNode node) {
  auto self = shared_from_this();
  const auto v6 = ConfigGenerator::usableAddressV6(node);
  if (!v6) {
    auto ping = _c.ping(node.address, node.port);
    co_return co_await std::move(ping);
  }
  using namespace asio::experimental::awaitable_operators;
  auto ping4 = _c.ping(node.address, node.port);
  auto ping6 = _c.ping(*v6, node.port);
  auto [v4Ms, v6Ms] = co_await (std::move(ping4) && std::move(ping6));
  co_return v4Ms >= 1 ? v4Ms : v6Ms;
}

Task<void> VpnNotifier::_cacheNodes(std::vector<VpnNode> nodes) {
  auto self = shared_from_this();
  // A cache swallows its errors: a refused key or a full disk must not
  // cost the user a node list that did arrive.
  try {
    auto store = _c.settings->setCachedNodes(node_choice::encodeCached(nodes));
    co_await std::move(store);
  } catch (const std::exception& e) {
    _debug("Failed to cache nodes: " + errors::describe(e));
  }
}

}  // namespace talpex

#pragma GCC diagnostic pop
