/*
 * Moves the tunnel between disconnected, connecting, connected and error, and watches it while it
 * is up. Each switch takes a new number from _attempt, and work that has waited checks that its
 * number is still current before it touches the state. Connect and reconnect share _runStart,
 * which records the configuration, starts the service and then starts the health monitor and the
 * live check. The live check asks the service on a timer, and sooner when calls to the core fail;
 * enough misses in a row end the session as an error. NodeList works on the same state through
 * this class.
 */
#include "app/features/vpn/providers/vpn_notifier.h"

#include <algorithm>

#include "app/core/runtime/awaited.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"
#include "app/core/utils/ui_log.h"
#include "app/features/vpn/core/core_control.h"
#include "app/features/vpn/core/xray_cdn.h"
#include "app/features/vpn/health/net_reachability.h"

namespace talpex {
namespace {

// Without a default case, compilers can warn when a status is added and not named here; the last
// line serves a value outside the enum.
const char* statusName(VpnStatus status) {
  switch (status) {
    case VpnStatus::disconnected: return "disconnected";
    case VpnStatus::connecting: return "connecting";
    case VpnStatus::connected: return "connected";
    case VpnStatus::error: return "error";
  }
  return "unknown";
}

std::optional<std::string> nodeIdOf(const std::optional<VpnNode>& node) {
  if (!node) return std::nullopt;
  return node->id;
}

}  // namespace

// The failure listener needs a weak pointer to the notifier, which exists only once make_shared
// has returned, so it cannot be set in the constructor. It is weak because the notifier owns the
// listener's handle and would otherwise keep itself alive.
std::shared_ptr<VpnNotifier> VpnNotifier::create(Executor executor, Clock& clock, DebugConsole debug,
                                                 Collaborators collaborators) {
  auto notifier =
      std::make_shared<VpnNotifier>(std::move(executor), clock, std::move(debug), std::move(collaborators));
  std::weak_ptr<VpnNotifier> weak = notifier;
  notifier->_coreFailures = notifier->_c.core->control().failedCalls().listen([weak](std::uint64_t, std::uint64_t) {
    if (auto self = weak.lock()) self->suspectLost();
  });
  return notifier;
}

// The initializer of _nodes reads _executor, _debugSink and _c, so the class must declare these
// before it. NodeList only stores the reference to the unfinished notifier; its checks begin in
// build.
VpnNotifier::VpnNotifier(Executor executor, Clock& clock, DebugConsole debug, Collaborators collaborators)
    : _executor(std::move(executor)),
      _clock(clock),
      _debugSink(std::move(debug)),
      _c(std::move(collaborators)),
      _nodes(*this, _executor, clock, _debugSink,
             NodeList::Collaborators{_c.settings, _c.fetchNodes, _c.ping, _c.rotateCdnSeed}) {
  if (!_c.activeOutboundTag) {
    _c.activeOutboundTag = [core = _c.core, &clock] {
      return core_control::fetchActiveOutboundTag(core->control(), clock);
    };
  }
  if (!_c.isOnline) _c.isOnline = [](bool thorough) { return NetReachability::isOnline(thorough); };
  if (!_c.hasUsableIpv6) _c.hasUsableIpv6 = [] { return XrayCdn::hasUsableIpv6(); };
}

void VpnNotifier::_setState(VpnState next) {
  // An update that changes nothing does not reach the stored state.
  if (next != _state.get()) _state.set(std::move(next));
}

void VpnNotifier::_start(Task<void> task) { spawn::start(_executor, std::move(task)); }

void VpnNotifier::_flush(std::optional<std::string> activeTag, std::optional<std::string> activeOutboundTag) {
  if (!_c.flushTelemetry) return;
  // The function is copied into the task, so the flush does not depend on the notifier staying
  // alive.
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
  // Timers and reporter start on the first call only; later calls just return the state.
  if (!_built) {
    _built = true;
    _nodes.startChecks();
    if (_c.ensureReporterStarted) _c.ensureReporterStarted();
  }
  return _state.get();
}

void VpnNotifier::dispose() {
  if (_monitor) {
    // Moved out before it is stopped, so that a callback arriving during stop finds no current
    // monitor and is ignored.
    auto monitor = std::move(_monitor);
    monitor->stop();
  }
  _stopLiveCheck();
  _nodes.stopChecks();
  _coreFailures.reset();
}

// ---- switching ---------------------------------------------------------

Task<void> VpnNotifier::toggleConnection() {
  const auto status = state().status();
  // A toggle while connecting cancels the start: _disconnect takes a new attempt number, and the
  // pending _runStart finds itself outdated.
  if (status == VpnStatus::connected || status == VpnStatus::connecting) {
    auto run = _disconnect();
    co_await std::move(run);
  } else {
    auto run = _connect();
    co_await std::move(run);
  }
}

// The state turns to disconnected before the service has stopped, so the switch reacts at once.
// The steps that follow wait, and a new connect may overtake them.
Task<void> VpnNotifier::_disconnect() {
  auto self = shared_from_this();
  // Read before the update below overwrites it, since only a tunnel that was connected is asked
  // for its outbound tag.
  const VpnStatus before = state().status();
  UiLog::log(std::string("toggle: disconnect (was ") + statusName(before) + ")");
  const auto nodeId = nodeIdOf(state().currentNode());
  const Attempt attempt = ++_attempt;
  _stopHealthMonitor();
  _update({.status = VpnStatus::disconnected, .degraded = false});
  std::optional<std::string> outboundTag;
  if (before == VpnStatus::connected) {
    // Asked before stopVpn, while the core can still answer.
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
    // The status stays disconnected even when the stop fails; only the message is added, and not
    // over a newer attempt.
    if (failure && _current(attempt)) _update({.error = "Disconnect error: " + *failure});
  }
  // Sent even when a newer attempt has taken over, with the node id saved at the top, because the
  // current node may have changed since.
  _flush(nodeId, outboundTag);
}

Task<void> VpnNotifier::_connect() {
  auto self = shared_from_this();
  const auto node = state().currentNode();
  // A rejected connect takes no attempt number and leaves the status as it was.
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

// Node and list come by value, so a refresh during the waits cannot change what is being started.
// A failure at any step inside the try, the settings writes included, counts as a failed start.
Task<void> VpnNotifier::_runStart(Attempt attempt, VpnNode node, std::vector<VpnNode> nodes, bool stopFirst,
                                  std::string failurePrefix) {
  auto self = shared_from_this();
  std::optional<std::string> failure;
  bool started = false;
  try {
    // Recorded before the start, so that the stale check afterwards compares the state with what
    // was really started.
    auto record = _recordRunningConfig(node, nodes);
    co_await std::move(record);
    // Nothing has been started by this attempt yet, so there is nothing to undo.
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
      // A list applied while connecting triggered no reload, because _reloadIfConfigStale acts
      // only when connected; this call catches up on it.
      _start(_reloadIfConfigStale());
    }
  } catch (const std::exception& e) {
    failure = errors::describe(e);
  }
  // An outdated attempt shows neither success nor error. Only a tunnel it did bring up may still
  // need stopping.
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
  // Switched off during the start, the status is disconnected and the tunnel is stopped. After a
  // change of server it is connecting, and a stop here would hit the newer start.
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
  // The old tunnel is stopped inside _runStart, so the stop and the new start fall under the same
  // attempt number.
  auto run = _runStart(attempt, node, state().nodes(), true, "Failed to switch server: ");
  co_await std::move(run);
}

// Runs in the background and holds the notifier until the write ends. A failed write is only
// logged, since the choice already stands in the state.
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

// Changes the choice only; a running tunnel stays on its node until a connect or reconnect. The id
// is passed on before the node is moved from.
void VpnNotifier::selectNode(VpnNode node) {
  _rememberNode(node.id);
  _update({.currentNode = std::move(node)});
}

// Takes over a tunnel that already runs, without starting the service. The new attempt number
// outdates a start still under way. Without a current node, neither the monitor nor the live check
// begins.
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
  // The stored fingerprint may come from an older node list; if it differs from the present one,
  // the tunnel is reconnected.
  _start(_reloadIfConfigStale());
}

Task<void> VpnNotifier::reloadConfig() {
  if (state().status() != VpnStatus::connected || !state().currentNode()) co_return;
  _debug("VpnNotifier: Reloading config due to settings change...");
  auto run = reconnect(*state().currentNode());
  co_await std::move(run);
}

// Stores what later checks read back: the fingerprint for _reloadIfConfigStale and the start time
// for runningSince. The time is rounded down to whole milliseconds, so 1.2345 s is stored as 1234.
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
    // Settings that cannot be read give no reason to interrupt a working tunnel.
    co_return;
  }
  // Without a stored fingerprint there is nothing to compare, so the tunnel is left alone. A
  // reload does not repeat itself: reconnect stores the new fingerprint first, and the check after
  // it finds both equal unless the list has changed again.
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

// Takes the bare failure text, without the prefix shown to the user, because the text decides
// whether telemetry is sent.
void VpnNotifier::_flushOnTunTotalFailure(const std::string& failure, const std::string& nodeId) {
  if (NodeTelemetry::isTunTotalFailure(failure)) _flush(nodeId);
}

Task<void> VpnNotifier::clearAccountState() {
  auto self = shared_from_this();
  // Read before the state is reset, which would lose the node the flush reports on.
  const auto nodeId = nodeIdOf(state().currentNode());
  // The in-memory steps come first and cannot fail, so a refused settings
  // write never leaves the old account's work running.
  _nodes.forgetAccount();
  ++_attempt;
  _stopHealthMonitor();
  _setState(VpnState::initial());
  if (_c.resetRemoteControl) _c.resetRemoteControl();
  _flush(nodeId);
  // The error is kept instead of thrown, so the second clear runs even if the first one failed. If
  // both fail, the caller gets the first error.
  auto clearNodes = awaited::failure(_c.settings->clearCachedNodes());
  const std::exception_ptr first = co_await std::move(clearNodes);
  auto clearControl = awaited::failure(_c.settings->clearRemoteControl());
  const std::exception_ptr second = co_await std::move(clearControl);
  if (first) std::rethrow_exception(first);
  if (second) std::rethrow_exception(second);
}

Task<bool> VpnNotifier::reconnectForControl() {
  auto self = shared_from_this();
  const auto node = state().currentNode();
  if (state().status() != VpnStatus::connected || !node) co_return false;
  UiLog::log("control: reconnect requested by backend");
  auto run = reconnect(*node);
  co_await std::move(run);
  // The reconnect may have been overtaken by a newer attempt that is still connecting; the wait
  // lets that one settle, so the answer reflects the tunnel as it ends up.
  auto wait = _waitWhileConnecting();
  co_await std::move(wait);
  co_return state().status() == VpnStatus::connected;
}

// Polls the status until it leaves connecting or the deadline passes. A timeout is not reported,
// so callers must look at the status themselves. The steady clock keeps the deadline unaffected by
// changes to the wall time.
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
  // Started before the early returns below, so a tunnel without a monitor is still watched by the
  // live check.
  _startLiveCheck();
  if (_monitor) {
    auto previous = std::move(_monitor);
    previous->stop();
  }
  // The flag came from the previous monitor, whose callbacks no longer count.
  if (state().tempAuto()) _update({.tempAuto = false});
  const MonitorPlan plan = _c.core->monitorPlan(node, nodes);
  if (plan.tags.empty() || !_c.monitors) return;
  // The callbacks must exist before the monitor they belong to, so they share a box that is filled
  // once the monitor is made. While the box is empty, they do nothing.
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
    // The test for no monitor is needed besides the comparison: with no monitor and an empty or
    // expired box, both sides would be null and equal.
    if (!self || !self->_monitor || self->_monitor != madeFor->lock()) return nullptr;
    return self;
  };
  HealthMonitorSetup setup;
  setup.canSwitch = !plan.locked;
  setup.mainTags = plan.tags;
  setup.altTags = _c.core->altProtocolTags(node);
  setup.cdnTags = _c.core->cdnFallbackTags(node);
  // A plain pointer, so the core must outlive the monitor.
  setup.control = &_c.core->control();
  const auto features = _c.core->clientFeatures();
  // The network probes and the v6 tag test are handed over only when the client lists this
  // feature; otherwise these fields keep their defaults.
  if (std::find(features.begin(), features.end(), "xhttp-cdn") != features.end()) {
    setup.isOnline = _c.isOnline;
    setup.hasUsableIpv6 = _c.hasUsableIpv6;
    setup.isV6Tag = [core = _c.core](const std::string& tag) {
      return core->parseOutboundTag(tag).addressFamily == "v6";
    };
  }
  // Checks only that the notifier is alive: an alert is merely logged, so a late one from a
  // replaced monitor does no harm.
  setup.onAlert = [weak](const std::string& text) {
    if (auto self = weak.lock()) self->_debug("HealthMonitor alert: " + text);
  };
  setup.onAllLinesDown = [owner] {
    if (auto self = owner()) self->_start(self->_nodes.refreshWhenAllLinesDown());
  };
  setup.onCdnChanged = [owner, nodeId = node.id](bool viaCdn) {
    auto self = owner();
    if (!self) return;
    if (self->state().viaCdn() != viaCdn) self->_update({.viaCdn = viaCdn});
    // Asked for on every report of a switch to CDN, even when the flag was already set; NodeList
    // spaces the refreshes per node.
    if (viaCdn) self->_start(self->_nodes.refreshOnCdnSwitch(nodeId));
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
  // Both flags describe the route chosen under the monitor and would be wrong for a tunnel without
  // one. They are updated only when set.
  if (state().viaCdn()) _update({.viaCdn = false});
  if (state().tempAuto()) _update({.tempAuto = false});
}

// Stops first, so each connection begins with fresh timers and no misses from the one before. One
// timer ticks regularly, the other fires a single early look.
void VpnNotifier::_startLiveCheck() {
  _stopLiveCheck();
  _liveCheckTimer = std::make_unique<TickTimer>(_clock, _executor);
  _recheckTimer = std::make_unique<TickTimer>(_clock, _executor);
  std::weak_ptr<VpnNotifier> weak = weak_from_this();
  _liveCheckTimer->every(kLiveCheckEvery, [weak] {
    auto self = weak.lock();
    if (self) self->_checkAliveNow();
  });
}

// A check already waiting for the service is not cancelled; it notices the new attempt number or
// status when its answer comes. Without _recheckTimer, suspectLost and _recheckSoon do nothing.
void VpnNotifier::_stopLiveCheck() {
  _liveCheckTimer.reset();
  _recheckTimer.reset();
  _misses = 0;
  _rechecksLeft = 0;
  _rechecksRun = 0;
}

// Called when a call to the core fails, to look at the service at once instead of at the next
// tick.
void VpnNotifier::suspectLost() {
  // A second look already on its way covers this sign too.
  if (state().status() != VpnStatus::connected || !_recheckTimer || _recheckTimer->armed()) return;
  // A run of failures earns its rechecks once; a later failure of the same
  // run is looked at once more, and only once.
  const std::uint64_t run = _c.core->control().failureRuns();
  if (run != _rechecksRun) {
    _rechecksRun = run;
    _rechecksLeft = kEarlyRechecks;
  }
  _lookEarly();
}

// A tick and an early look that overlap share one check, so a single bad answer counts as one miss
// and not two.
SharedTask<void> VpnNotifier::_checkAliveNow() {
  if (!_liveCheck.valid() || _liveCheck.done()) _liveCheck = SharedTask<void>::start(_executor, _verifyServiceAlive());
  return _liveCheck;
}

void VpnNotifier::_lookEarly() {
  std::weak_ptr<VpnNotifier> weak = weak_from_this();
  // An answer that arrives after a switch must not schedule a recheck for the new connection.
  const Attempt attempt = _attempt;
  _checkAliveNow().whenDone([weak, attempt] {
    auto self = weak.lock();
    if (self && self->_current(attempt)) self->_afterEarlyLook();
  });
}

void VpnNotifier::_afterEarlyLook() {
  // Another sign's look at the same answer came first.
  if (!_recheckTimer || _recheckTimer->armed()) return;
  // A miss below the limit is followed up soon, so a dead core is confirmed without waiting for
  // the next tick.
  if (_misses > 0) {
    _recheckSoon();
    return;
  }
  // "Running" while the calls still fail may be a core that has died and
  // that the worker has not reaped yet; the failures that follow the first
  // are no new sign, so the look is taken again. A core that runs and does
  // not answer is left to the tick after a few.
  if (_rechecksLeft > 0 && _c.core->control().failing()) {
    --_rechecksLeft;
    _recheckSoon();
  } else {
    // Calls work again or the budget is spent; what remains is dropped until a new run of failures
    // refills it.
    _rechecksLeft = 0;
  }
}

void VpnNotifier::_recheckSoon() {
  // One recheck is pending at a time, and a second request does not push it back.
  if (!_recheckTimer || state().status() != VpnStatus::connected || _recheckTimer->armed()) return;
  std::weak_ptr<VpnNotifier> weak = weak_from_this();
  _recheckTimer->once(kEarlyRecheckAfter, [weak] {
    auto self = weak.lock();
    // After a "running" answer the look is wanted only while the calls still fail.
    if (self && (self->_misses > 0 || self->_c.core->control().failing())) self->_lookEarly();
  });
}

Task<void> VpnNotifier::_verifyServiceAlive() {
  auto self = shared_from_this();
  // An answer counts only for the connection that asked.
  if (state().status() != VpnStatus::connected) co_return;
  const Attempt attempt = _attempt;
  bool running = false;
  try {
    auto check = _c.service->checkStatus();
    running = co_await std::move(check);
  } catch (const std::exception&) {
    // A check that throws counts as a miss, like the answer "not running".
    running = false;
  }
  // Checked again because a switch, a disconnect or a sign-out may have happened during the wait,
  // and the answer belongs to the earlier connection.
  if (!_current(attempt) || state().status() != VpnStatus::connected) co_return;
  if (running) {
    // One good answer wipes the count, so only misses in a row add up: miss, running, miss leaves
    // it at 1.
    _misses = 0;
    // The service may become degraded, or recover, while connected; the state follows here.
    if (state().degraded() != _c.service->isDegraded()) _update({.degraded = _c.service->isDegraded()});
    co_return;
  }
  ++_misses;
  if (_misses < kLiveCheckMissLimit) {
    _debug("VpnNotifier: live-check miss (" + std::to_string(_misses) + "/" + std::to_string(kLiveCheckMissLimit) +
           ")");
    // A worker that no longer answers at all is asked again soon, not at the next tick.
    if (_c.service->lastStatusUnanswered()) _recheckSoon();
    co_return;
  }
  auto died = _onServiceDied();
  co_await std::move(died);
}

// Reached from the live check once the misses hit the limit. The new attempt number outdates other
// work on the dead session before anything here waits.
Task<void> VpnNotifier::_onServiceDied() {
  _debug("VpnNotifier: proxy core died mid-session (2 consecutive misses)");
  UiLog::log("live-check: proxy core died mid-session → error state");
  const auto nodeId = nodeIdOf(state().currentNode());
  ++_attempt;
  _stopHealthMonitor();
  // Recorded before the flush at the end, so the death is already noted when telemetry goes out.
  _c.telemetry->recordMidSessionDeath();
  _update({.status = VpnStatus::error, .error = "Connection lost: VPN core stopped unexpectedly", .degraded = false});
  try {
    auto stop = _c.service->stopVpn();
    // An error from the stop is dropped: the state already reports the lost connection, and the
    // flush must still follow.
    co_await std::move(stop);
  } catch (const std::exception&) {
  }
  _flush(nodeId);
}

// ---- node list -----------------------------------------------------------

Task<void> VpnNotifier::loadNodes() { return _nodes.load(); }

Task<void> VpnNotifier::refreshNodesIfDue() { return _nodes.refreshIfDue(); }

Task<std::optional<bool>> VpnNotifier::refreshNodesForControl() { return _nodes.refreshForControl(); }

Task<void> VpnNotifier::checkAllLatencies() { return _nodes.checkAllLatencies(); }

// NodeList calls this after updating the state, so the check compares the stored fingerprint with
// the new list. It runs as its own task and does not hold up the refresh.
void VpnNotifier::nodeListApplied() { _start(_reloadIfConfigStale()); }

}  // namespace talpex
