/*
 * Turns the backend's control blocks into at most one delayed run of node refresh and tunnel
 * reconnect. A block of the current generation is stored and evaluated against the settings marks,
 * and due work arms the timer unless a run is already pending or in progress. When the timer
 * fires, the run evaluates the latest block again, refreshes, then reconnects if that is still
 * due. The generation counter ties requests, timer and run together: a reset raises it, and the
 * run compares it after its waits before going on.
 */
#include "app/features/vpn/control/remote_control_coordinator.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "app/core/runtime/spawn.h"
#include "app/core/utils/ui_log.h"

namespace talpex {

namespace {

// Deadlines and times are the backend's 64-bit seconds; their sums and
// products in milliseconds must not overflow.
using Wide = __int128;

Wide epochMillis(WallTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Rounds down where plain division drops toward zero, so times before the epoch land in the right
// second: -1500 / 1000 gives -1 with a remainder, hence -2.
Wide floorDiv(Wide a, Wide b) {
  const Wide q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Fills the empty hooks so that they can be called without a test. Busy as the default state
// leaves a reconnect deadline open instead of marking it handled.
RemoteControlCoordinator::Hooks withDefaults(RemoteControlCoordinator::Hooks h) {
  if (!h.readVpnState) h.readVpnState = [] { return RemoteControlVpnState::busy; };
  if (!h.readRunningSince) h.readRunningSince = [] { return std::optional<WallTime>(); };
  if (!h.refreshNodes) h.refreshNodes = []() -> Task<std::optional<bool>> { co_return std::nullopt; };
  if (!h.reconnectTunnel) h.reconnectTunnel = []() -> Task<bool> { co_return false; };
  if (!h.recordApplied) h.recordApplied = [](std::string, std::int64_t, bool, std::int64_t) {};
  return h;
}

}  // namespace

std::string RemoteControlCoordinator::Plan::describe() const {
  std::string out;
  if (nodesVersion) out = fmt::format("nodesVersion {}", *nodesVersion);
  if (reconnectBefore) {
    if (!out.empty()) out += " + ";
    out += fmt::format("reconnectBefore {}", *reconnectBefore);
  }
  return out;
}

std::shared_ptr<RemoteControlCoordinator> RemoteControlCoordinator::create(Options options) {
  return std::shared_ptr<RemoteControlCoordinator>(new RemoteControlCoordinator(std::move(options)));
}

RemoteControlCoordinator::RemoteControlCoordinator(Options o)
    : _executor(o.executor),
      _clock(o.clock ? *o.clock : Clock::system()),
      _random(std::move(o.random)),
      _settings(o.settings ? *o.settings : SettingsService::instance()),
      _log(o.log ? std::move(o.log) : [](std::string_view line) { UiLog::log(line); }),
      _hooks(withDefaults({})),
      _timer(_clock.makeTimer(o.executor)) {}

RemoteControlCoordinator::~RemoteControlCoordinator() { _timer->cancel(); }

void RemoteControlCoordinator::setHooks(Hooks hooks) { _hooks = withDefaults(std::move(hooks)); }

void RemoteControlCoordinator::onControl(const std::optional<RemoteControl>& control, std::uint64_t generation) {
  if (!control) return;
  // The caller read its generation before the request, so an answer that crosses a reset fails
  // here and cannot bring back the forgotten account's block.
  if (generation != _generation) {
    _log("control: answer to a request from before the logout, ignored");
    return;
  }
  _lastControl = control;
  _lastControlAt = _clock.wallNow();
  const Plan plan = _evaluate(*_lastControl, *_lastControlAt);
  // A pending run takes this newer block; its delay is not restarted.
  if (plan.empty() || _pendingRun || _running) return;
  _plannedAt = _lastControlAt;
  // A missing jitter counts as 60, a negative one becomes 0 and 900 becomes 600.
  const std::int64_t jitter =
      std::clamp<std::int64_t>(control->jitterSeconds.value_or(kDefaultJitterSeconds), 0, kMaxJitterSeconds);
  const auto delay =
      jitter == 0 ? std::int64_t{0} : static_cast<std::int64_t>(_random->nextInt(static_cast<std::uint64_t>(jitter) + 1));
  _log(fmt::format("control: {} → run in {}s", plan.describe(), delay));
  _schedule(delay);
}

void RemoteControlCoordinator::reset() {
  // _running is left as it is: a run in progress clears it at its end, and until then new blocks
  // are stored but schedule nothing.
  ++_generation;
  if (_pendingRun) {
    _pendingRun.reset();
    _timer->cancel();
  }
  _lastControl.reset();
  _lastControlAt.reset();
  _plannedAt.reset();
  _failedNodesVersions.clear();
}

// Called on arrival, at the start of a run and again after the refresh. `at` has to be the arrival
// time of this same block, because it is paired with serverTime to relate the two clocks.
RemoteControlCoordinator::Plan RemoteControlCoordinator::_evaluate(const RemoteControl& control, WallTime at) {
  Plan plan;
  if (control.nodesVersion) {
    const std::int64_t version = *control.nodesVersion;
    const auto mark = _settings.remoteControlNodesVersion();
    if (!mark) {
      // The first version seen only sets the baseline.
      _storeWithoutWaiting(_settings.setRemoteControlNodesVersion(version));
    } else if (*mark < version) {
      plan.nodesVersion = version;
    }
  }
  if (!control.reconnectBefore) return plan;
  const std::int64_t deadline = *control.reconnectBefore;
  const auto handled = _settings.remoteControlReconnectHandled();
  if (handled && *handled >= deadline) return plan;
  const Wide atMs = epochMillis(at);
  const Wide serverNow = control.serverTime ? Wide{*control.serverTime} : floorDiv(atMs, 1000);
  // With serverNow at 1000, a deadline of 1300 is still considered and 1301 is left without a
  // mark.
  if (Wide{deadline} > serverNow + kDeadlineLookaheadSeconds) return plan;
  switch (_hooks.readVpnState()) {
    case RemoteControlVpnState::connected: {
      // The running configuration's start moved onto the backend's clock.
      const auto since = _hooks.readRunningSince();
      // Example: serverNow 1000, arrival at 5000000 ms and a start at 4900000 ms put the start at
      // 900000 ms on the backend's clock, so a deadline of 950 asks for a reconnect. A start at or
      // after the deadline, or an unknown one, settles it instead.
      if (since && serverNow * 1000 + (epochMillis(*since) - atMs) < Wide{deadline} * 1000) {
        plan.reconnectBefore = deadline;
      } else {
        _storeWithoutWaiting(_settings.setRemoteControlReconnectHandled(deadline));
      }
      break;
    }
    // No mark is written, so a later evaluation can still decide on this deadline.
    case RemoteControlVpnState::busy: break;
    case RemoteControlVpnState::disconnected:
      // With the tunnel off there is no connection to renew, so the deadline counts as handled.
      _storeWithoutWaiting(_settings.setRemoteControlReconnectHandled(deadline));
      break;
  }
  return plan;
}

void RemoteControlCoordinator::_schedule(std::int64_t delaySeconds) {
  // Each arming gets a new number, which lets the completion tell its own arming from a cancelled
  // or later one. The timer holds only a weak pointer and so does not keep the coordinator alive.
  const std::uint64_t arming = ++_nextArming;
  _pendingRun = arming;
  const std::uint64_t generation = _generation;
  std::weak_ptr<RemoteControlCoordinator> weak = weak_from_this();
  _timer->start(std::chrono::seconds(delaySeconds), [weak, arming, generation](boost::system::error_code ec) {
    auto self = weak.lock();
    // A completion queued before a cancel or a newer arming does nothing.
    if (!self || ec || self->_pendingRun != arming) return;
    self->_pendingRun.reset();
    spawn::start(self->_executor, self->_run(generation));
  });
}

Task<void> RemoteControlCoordinator::_run(std::uint64_t generation) {
  auto self = shared_from_this();
  if (!_lastControl || !_lastControlAt || !_plannedAt) co_return;  // a reset came in between
  _running = true;
  // The run works on the block as it is now; a newer one is not used by it.
  auto steps = _runSteps(generation, *_lastControl, *_lastControlAt);
  try {
    co_await std::move(steps);
  } catch (...) {
    // _running must be cleared on failure too, or onControl would never schedule another run.
    _finishRun();
    throw;
  }
  _finishRun();
}

Task<void> RemoteControlCoordinator::_runSteps(std::uint64_t generation, RemoteControl control, WallTime at) {
  // Evaluated afresh because the marks and the tunnel's state may have changed during the delay.
  const Plan plan = _evaluate(control, at);
  if (plan.empty()) co_return;
  // Hooks are copied: a lambda coroutine reads its captures from the closure.
  const auto refreshNodes = _hooks.refreshNodes;
  // The refresh comes first even when only a reconnect is due, and the reconnect below goes ahead
  // only if it succeeded.
  auto refresh = refreshNodes();
  const std::optional<bool> refreshed = co_await std::move(refresh);
  // A skipped refresh ends the run with no mark and no report, so a later block can plan the same
  // work again.
  if (generation != _generation || !refreshed) co_return;
  if (plan.nodesVersion) {
    const std::int64_t version = *plan.nodesVersion;
    if (*refreshed) {
      auto store = _settings.setRemoteControlNodesVersion(version);
      co_await std::move(store);
      if (generation != _generation) co_return;
      _failedNodesVersions.erase(version);
      _log(fmt::format("control: nodes {} → refreshed", version));
      _report("nodes", version, true);
    } else {
      // The mark stays, so the next block plans the refresh again.
      _log(fmt::format("control: nodes {} → refresh failed, retry on next /subscription", version));
      // The insert succeeds only the first time, so repeated failures of one version are reported
      // once until a refresh to it succeeds or a reset clears the set.
      if (_failedNodesVersions.insert(version).second) _report("nodes", version, false);
    }
  }
  if (!plan.reconnectBefore || !*refreshed) co_return;
  // The refresh may have restarted the tunnel or the tunnel went off meanwhile.
  if (_evaluate(control, at).reconnectBefore != plan.reconnectBefore) co_return;
  const std::int64_t deadline = *plan.reconnectBefore;
  // Marked before the attempt: a failed reconnect is not repeated for this deadline.
  auto mark = _settings.setRemoteControlReconnectHandled(deadline);
  co_await std::move(mark);
  if (generation != _generation) co_return;
  _log(fmt::format("control: reconnectBefore {} → reconnect", deadline));
  const auto reconnectTunnel = _hooks.reconnectTunnel;
  auto reconnect = reconnectTunnel();
  const bool ok = co_await std::move(reconnect);
  // The reconnect may outlast a reset; its result is then dropped instead of being counted after
  // the logout.
  if (generation == _generation) _report("reconnect", deadline, ok);
}

void RemoteControlCoordinator::_finishRun() {
  _running = false;
  if (!_pendingRun) _plannedAt.reset();
}

void RemoteControlCoordinator::_report(const std::string& action, std::int64_t value, bool ok) {
  // A reset clears the planned time; the present then stands in and the delay comes out as about
  // zero. Fractions are dropped, so 61.9 s is reported as 61.
  const WallTime planned = _plannedAt.value_or(_clock.wallNow());
  const auto delay = std::chrono::duration_cast<std::chrono::seconds>(_clock.wallNow() - planned).count();
  _hooks.recordApplied(action, value, ok, delay);
}

void RemoteControlCoordinator::_storeWithoutWaiting(Task<void> write) {
  // The store's copy changes at once; the file write finishes on its own.
  spawn::start(_executor, std::move(write));
}

}  // namespace talpex
