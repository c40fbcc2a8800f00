/*
 * Keeps the core on a working outbound line. One timer probes the active line and another scores
 * the main lines; both can start a fallback check, which may end in a direct switch, in temporary
 * automatic protocol or on a CDN line. The activities share _lines: running ends them, active
 * names the line in use, and fallbackBusy keeps score switches, fallback checks and the end of
 * temporary auto from overlapping. An await can be overtaken by stop() or a change of mode, so
 * state is tested again before the routing state is updated. Records exist only between start()
 * and stop().
 */
#include "app/features/vpn/health/outbound_health_monitor.h"

#include <chrono>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"
#include "app/core/utils/ui_log.h"

namespace talpex {

namespace {

bool answered(const std::optional<std::int64_t>& delay) { return delay.has_value(); }

// The round holds the line, and it did not answer.
bool failedIn(const LineProber::Round& round, const std::string& tag) {
  for (const auto& [t, delay] : round) {
    if (t == tag) return !delay;
  }
  return false;
}

// Throws while the monitor is being built, so the methods can dereference _setup.control without
// testing it.
HealthMonitorSetup withControl(HealthMonitorSetup setup) {
  if (setup.control == nullptr) throw StateError("health monitor without core control");
  return setup;
}

}  // namespace

std::shared_ptr<OutboundHealthMonitor> OutboundHealthMonitor::create(HealthMonitorSetup setup, Executor executor,
                                                                     Clock& clock, NodeTelemetry& telemetry,
                                                                     std::string checkUrl, DebugSink debug) {
  return std::make_shared<OutboundHealthMonitor>(Passkey{}, std::move(setup), std::move(executor), clock, telemetry,
                                                 std::move(checkUrl), std::move(debug));
}

OutboundHealthMonitor::OutboundHealthMonitor(Passkey, HealthMonitorSetup setup, Executor executor, Clock& clock,
                                             NodeTelemetry& telemetry, std::string checkUrl, DebugSink debug)
    : _executor(executor),
      _clock(clock),
      _telemetry(telemetry),
      _debugSink(std::move(debug)),
      _setup(withControl(std::move(setup))),
      _canSwitch(_setup.canSwitch),
      _probeTimer(clock, executor),
      _evaluateTimer(clock, executor),
      _startupTimer(clock, executor),
      _prober(LineProber::create(
          {_setup.control, std::move(checkUrl), _setup.isOnline, _setup.hasUsableIpv6, _setup.isV6Tag}, executor, clock,
          telemetry, _debugSink)),
      _tempAuto(clock, executor),
      _cdn(clock, executor, telemetry, _lines, _tempAuto.recovery(), _prober, _cdnSteering()),
      _fallback(_lines, _prober, _cdn, executor) {
  // A starting value only: _syncActiveTag() replaces it once the core reports a line that fits the
  // mode.
  _lines.active = _setup.mainTags.empty() ? std::string() : _setup.mainTags.front();
}

OutboundHealthMonitor::~OutboundHealthMonitor() = default;

// Called while the members are still being built, so _setup has to be ready by then. The callbacks
// capture a plain this because they serve _cdn, which is itself a member of the monitor.
CdnStint::Steering OutboundHealthMonitor::_cdnSteering() {
  CdnStint::Steering steering;
  steering.spawn = [this](Task<void> work) { _spawn(std::move(work)); };
  steering.leave = [this](Round result) { return _leaveCdn(std::move(result)); };
  steering.switchLine = [this](std::string line) { return _switchCdnLine(std::move(line)); };
  steering.onAllLinesDown = _setup.onAllLinesDown;
  steering.debug = [this](const std::string& text) { _debug(text); };
  return steering;
}

void OutboundHealthMonitor::start() {
  if (_lines.running) return;
  _lines.running = true;
  // Timers and health records belong to the monitor, so their callbacks hold it weakly; a strong
  // pointer would form a cycle and keep it alive for good.
  std::weak_ptr<OutboundHealthMonitor> weak = weak_from_this();
  auto record = [this](const std::string& tag) {
    auto health = std::make_shared<OutboundHealth>(tag, _clock, _telemetry);
    health->console = _debugSink;
    return health;
  };
  for (const std::string& tag : _setup.mainTags) {
    auto health = record(tag);
    // Only main lines get this callback, so a blacklisted alternative or CDN line does not trigger
    // an evaluation.
    health->onBlacklisted = [weak, tag] {
      if (auto self = weak.lock()) self->_onBlacklistTriggered(tag);
    };
    _lines.main.emplace_back(tag, std::move(health));
  }
  _probeTimer.every(kTickEvery, [this, weak] {
    if (auto self = weak.lock()) _spawn(_probeActiveOutbound());
  });
  _evaluateTimer.every(kEvaluateEvery, [this, weak] {
    if (auto self = weak.lock()) _spawn(_evaluateAndOverride());
  });
  for (const std::string& tag : _setup.altTags) _lines.alt.emplace_back(tag, record(tag));
  if (_hasFallback()) {
    for (const std::string& tag : _setup.cdnTags) _lines.cdn.emplace_back(tag, record(tag));
    _startupTimer.once(kStartupAfter, [this, weak] {
      if (auto self = weak.lock()) _startFallbackCheck("startup", true, true);
    });
  }
  _debug("HealthMonitor: started — " + std::to_string(_setup.mainTags.size()) + " tags, active=" + _lines.active +
         (_canSwitch ? "" : " (observe only)"));
}

void OutboundHealthMonitor::stop() {
  if (!_lines.running) return;
  // Cleared before anything is cancelled, so a coroutine that resumes because of the steps below
  // already sees the monitor as ended.
  _lines.running = false;
  _probeTimer.cancel();
  _evaluateTimer.cancel();
  _startupTimer.cancel();
  _cdn.stop();
  _prober->stop();
  _tempAuto.stop();
  // Coroutines that are still suspended keep their own shared pointers to the records they use, so
  // emptying the lists does not pull a record from under them.
  _lines.main.clear();
  _lines.alt.clear();
  _lines.cdn.clear();
  _debug("HealthMonitor: stopped");
}

void OutboundHealthMonitor::_spawn(Task<void> work) {
  // The work holds a strong reference until it ends, which is why the coroutines can use this
  // across awaits. If the last owner is already gone, the work is dropped unstarted.
  if (auto self = weak_from_this().lock()) spawn::start(_executor, spawn::holding<void>(self, std::move(work)));
}

// ---- following and steering the core

Task<void> OutboundHealthMonitor::_syncActiveTag() {
  auto fetch = core_control::fetchActiveOutboundTag(*_setup.control, _clock);
  const std::optional<std::string> tag = co_await std::move(fetch);
  if (!_lines.running || !tag) co_return;
  // The reported tag must fit the mode: a CDN line on CDN, a main or alternative line during
  // temporary auto, otherwise a main line. Any other answer leaves the active tag as it was.
  const bool inPool = onCdn() ? _lines.cdnLine(*tag) != nullptr
                              : (tempAuto() ? _lines.mainOrAlt(*tag) != nullptr : _lines.isMain(*tag));
  if (inPool) _lines.active = *tag;
}

// Reports a refused or failed call as false, so callers update the active tag and telemetry only
// after the core took the change. The mode may have changed during the call, so they have to test
// it again afterwards.
Task<bool> OutboundHealthMonitor::_switchSelector(std::string tag) {
  try {
    auto call = _setup.control->selectOutbound("proxy", tag);
    co_await std::move(call);
  } catch (const std::exception& e) {
    _debug("HealthMonitor: switch failed: " + errors::describe(e));
    co_return false;
  }
  co_return true;
}

// ---- the 30-s tick

Task<void> OutboundHealthMonitor::_probeActiveOutbound() {
  if (!_lines.running) co_return;
  auto pause = _prober->pauseForNetwork();
  if (co_await std::move(pause)) co_return;
  auto sync = _syncActiveTag();
  co_await std::move(sync);
  if (!_lines.running) co_return;
  if (onCdn()) {
    auto tick = _cdn.tick();
    co_await std::move(tick);
    co_return;
  }
  Record health = _lines.mainOrAlt(_lines.active);
  if (!health) co_return;
  // The line is not probed, since a failure would say nothing about it. Both searches for another
  // line start instead.
  if (_prober->skipV6(_lines.active)) {
    _spawn(_evaluateAndOverride());
    _startFallbackCheck("active line needs IPv6");
    co_return;
  }
  // Must come before the test below: a blacklist whose time has run out already reads as false
  // there, although too many failures in the ring may call for a renewal.
  health->checkExpiry();
  if (health->isBlacklisted()) {
    _startFallbackCheck("active blacklisted");
    co_return;
  }
  auto probe = _prober->probeOnce(health, LineProber::Options{});
  const ProbeOutcome outcome = co_await std::move(probe);
  if (!_lines.running) co_return;
  // The core may have moved to CDN while the probe was out. The outcome is noted under the
  // record's own tag, because the active tag may have changed as well.
  if (!onCdn()) {
    _tempAuto.note(health->tag(), answered(outcome.delay));
    auto leave = _maybeLeaveTempAuto();
    co_await std::move(leave);
    if (!_lines.running) co_return;
  }
  // An unobserved outcome, such as one from an offline machine, is no evidence against the line
  // and starts nothing.
  if (outcome.observed && !outcome.delay) _startFallbackCheck("active probe failed");
}

// ---- the evaluation

Task<void> OutboundHealthMonitor::_evaluateAndOverride() {
  // A probe within an evaluation can blacklist a line, and that callback asks for another
  // evaluation; the flag makes the nested request return at once. No await lies between the test
  // and the set.
  if (!_lines.running || _evaluating || onCdn()) co_return;
  _evaluating = true;
  try {
    auto evaluate = _evaluate();
    co_await std::move(evaluate);
  } catch (const std::exception& e) {
    _debug("HealthMonitor: evaluate error: " + errors::describe(e));
  }
  // Placed after the catch, so an evaluation that failed with an exception does not block the
  // later ones.
  _evaluating = false;
  if (_lines.running) _checkAllBlacklisted();
}

Task<void> OutboundHealthMonitor::_evaluate() {
  auto pause = _prober->pauseForNetwork();
  if (co_await std::move(pause) || !_lines.running) co_return;
  auto sync = _syncActiveTag();
  co_await std::move(sync);
  if (!_lines.running || onCdn()) co_return;
  auto measure = _measureDelays();
  const std::optional<Delays> delays = co_await std::move(measure);
  if (!delays || delays->empty() || onCdn()) co_return;
  const auto [best, decision] = _decideByScore(*delays);
  if (decision.verdict == line_decisions::SwitchVerdict::fallback) {
    _startFallbackCheck("scoring: active line looks unusable", false);
  } else if (decision.verdict == line_decisions::SwitchVerdict::switchTo) {
    // A switchTo verdict must come with a best line, because its tag is dereferenced here without
    // a test.
    auto switching = _switchByScore(*best.tag, decision.reason);
    co_await std::move(switching);
  }
}

// Starts from the core's recent delays and corrects them with fresh probes. With 80 ms from the
// core, a probe of 120 ms leaves 80 in place, while a failed probe removes the line. No value
// means the monitor stopped or went to CDN; an empty map means that nothing was measured.
Task<std::optional<OutboundHealthMonitor::Delays>> OutboundHealthMonitor::_measureDelays() {
  Delays delays;
  try {
    auto fetch = _setup.control->recentDelays(_setup.mainTags);
    const auto recent = co_await std::move(fetch);
    for (const auto& [tag, ms] : recent) delays.emplace(tag, ms);
  } catch (const std::exception& e) {
    // Drops what was collected so far, so the result then rests on the probes alone.
    delays.clear();
    _debug("HealthMonitor: _fetchAllDelays error: " + errors::describe(e));
  }
  if (!_lines.running || onCdn()) co_return std::nullopt;

  std::vector<Record> probed;
  for (const auto& [tag, health] : _lines.main) {
    health->checkExpiry();
    // The active line is measured by the regular tick, so here it has only the core's value. A
    // blacklisted line is not probed either, but it keeps a delay the core reported and is scored
    // with its blacklist flag.
    if (tag == _lines.active || health->isBlacklisted()) continue;
    if (_prober->skipV6(tag)) {
      delays.erase(tag);
      continue;
    }
    probed.push_back(health);
  }
  // The loop passes over the active line before its IPv6 test, so that case is handled here.
  if (_prober->skipV6(_lines.active)) delays.erase(_lines.active);

  auto run = _prober->probeEach(probed, LineProber::Options{true, std::nullopt, true});
  const std::vector<ProbeOutcome> outcomes = co_await std::move(run);
  if (!_lines.running) co_return std::nullopt;
  // Outcomes come in the order of the records passed in, so one index serves both lists.
  for (std::size_t i = 0; i < probed.size(); ++i) {
    const std::string& tag = probed[i]->tag();
    if (outcomes[i].delay) {
      delays.emplace(tag, *outcomes[i].delay);  // the observatory's value wins
    } else {
      delays.erase(tag);
    }
    if (_canSwitch) _tempAuto.note(tag, answered(outcomes[i].delay));
  }
  co_return delays;
}

std::pair<line_decisions::Best, line_decisions::SwitchDecision> OutboundHealthMonitor::_decideByScore(
    const Delays& delays) const {
  const LineRecovery& recovery = _tempAuto.recovery();
  auto scored = [&](const std::string& tag, const Record& health) {
    line_decisions::ScoredLine line{tag, std::nullopt, health->failureRate(), health->isBlacklisted(),
                                    recovery.isUnstable(tag)};
    if (auto it = delays.find(tag); it != delays.end()) line.delayMs = it->second;
    return line;
  };
  std::vector<line_decisions::ScoredLine> lines;
  std::optional<line_decisions::ScoredLine> active;
  for (const auto& [tag, health] : _lines.main) {
    // A line without a delay does not compete for best. The active one is still scored, so that
    // decideSwitch() can see that its delay is missing.
    if (delays.count(tag) != 0) lines.push_back(scored(tag, health));
    if (tag == _lines.active) active = scored(tag, health);
  }
  const auto best = line_decisions::bestLine(lines, _lines.active);
  return {best,
          line_decisions::decideSwitch(_canSwitch, best, _lines.active, active, _lastSwitchAt, _clock.steadyNow())};
}

Task<void> OutboundHealthMonitor::_switchByScore(std::string to, std::string reason) {
  // Only one activity changes the routing at a time.
  if (_lines.fallbackBusy) co_return;
  _lines.fallbackBusy = true;
  const std::string from = _lines.active;
  _debug("HealthMonitor: switching " + from + " → " + to + " (" + reason + ")");
  _log("monitor: switch " + from + " → " + to + " (" + reason + ")");
  auto select = _switchSelector(to);
  const bool took = co_await std::move(select);
  // Released whether or not the core took the switch, or later fallback checks would be shut out.
  _lines.fallbackBusy = false;
  if (!took || !_lines.running || onCdn()) co_return;
  _telemetry.recordMonitorSwitch();
  _lastSwitchAt = _clock.steadyNow();
  _lines.active = to;
}

void OutboundHealthMonitor::_onBlacklistTriggered(const std::string& tag) {
  if (!_lines.running) return;
  _debug("HealthMonitor: blacklist on [" + tag + "] → immediate re-evaluate");
  // Started as separate work, because this is called from inside recordEvent() while a probe's
  // outcome is being recorded.
  _spawn(_evaluateAndOverride());
}

void OutboundHealthMonitor::_checkAllBlacklisted() {
  // With no main lines the loop below would find nothing to object to and raise the alert for an
  // empty list.
  if (_lines.main.empty() || onCdn()) return;
  for (const auto& [tag, health] : _lines.main) {
    if (!health->isBlacklisted()) return;
  }
  _debug("HealthMonitor: ALL outbounds blacklisted — clearing");
  // Clears the failure history along with the blacklists, so the lines compete again from a rate
  // of 0 rather than being renewed from old failures.
  for (const auto& [tag, health] : _lines.main) health->reset();
  if (_setup.onAlert) _setup.onAlert(kAllBlacklistedAlert);
}

// ---- the fallback check and its verdict

bool OutboundHealthMonitor::_hasFallback() const {
  // A single main line with no alternative has nowhere to go, as 1 > 1 is false. One CDN tag is
  // enough by itself.
  return !_setup.cdnTags.empty() || _setup.mainTags.size() + _setup.altTags.size() > 1;
}

void OutboundHealthMonitor::_startFallbackCheck(std::string label, bool record, bool startup) {
  _spawn(_fallbackCheck(std::move(label), record, startup));
}

Task<void> OutboundHealthMonitor::_fallbackCheck(std::string label, bool record, bool startup) {
  if (!_lines.running || !_hasFallback()) co_return;
  // There is no await between this test and taking the flag, so of several checks started together
  // only one gets past.
  if (onCdn() || _lines.fallbackBusy) co_return;
  _lines.fallbackBusy = true;
  try {
    auto pause = _prober->pauseForNetwork();
    if (!co_await std::move(pause) && _lines.running) {
      auto check = startup ? _fallback.atStartup(label, shared_from_this()) : _fallback.later(label, record);
      const FallbackCheck::Verdict verdict = co_await std::move(check);
      // A direct line is tried before the CDN result is used, and CDN entry tests the state again,
      // because the steps in between can suspend.
      if (verdict.direct) {
        auto use = _useDirect(*verdict.direct, label);
        co_await std::move(use);
      }
      if (verdict.cdn.allDown) _cdn.allLinesDown();
      if (_lines.running && !onCdn() && verdict.cdn.line) {
        auto enter = _enterCdn(*verdict.cdn.line, startup ? "startup" : "midSession", label);
        co_await std::move(enter);
      }
    }
  } catch (const std::exception& e) {
    _debug("HealthMonitor: fallback check error: " + errors::describe(e));
  }
  _lines.fallbackBusy = false;
}

Task<void> OutboundHealthMonitor::_useDirect(Round result, std::string label) {
  auto sync = _syncActiveTag();
  co_await std::move(sync);
  if (!_lines.running || onCdn()) co_return;
  // The round may be out of date: if the core has since moved to a line that answered, or to one
  // the round did not cover, nothing has to change.
  if (!failedIn(result, _lines.active)) co_return;
  const bool locked = !_canSwitch;
  if (locked && !tempAuto()) {
    for (const auto& [tag, delay] : result) {
      // The core's balancer moves among the locked protocol's own lines.
      if (delay && _lines.isMain(tag)) co_return;
    }
  }
  const std::optional<std::string> line = _lines.pickDirect(result, false, _tempAuto.recovery());
  if (!line) co_return;
  LineRecovery& recovery = _tempAuto.recovery();
  // The break counts even if the switch below fails, because the round has already shown the line
  // to be down.
  recovery.broke(_lines.active);
  if (locked && !_lines.alt.empty() && !tempAuto()) {
    // Temporary auto ends as soon as one main line is not unstable, so all of them are marked, or
    // it would end at the next test. The active line is marked twice, but the second call leaves
    // its level alone because it is already unstable.
    for (const auto& [tag, health] : _lines.main) recovery.broke(tag);
    _log("monitor: locked protocol down (" + label + ") → temporary auto, using " + *line);
  } else {
    _log("monitor: switch " + _lines.active + " → " + *line + " (active line down, " + label + ")");
  }
  auto switching = _switchDirect(*line);
  if (!co_await std::move(switching) || !_lines.running) co_return;
  // Turned on only after the core took the line, so a failed switch leaves the mode unchanged.
  if (locked && !_lines.alt.empty()) _setTempAuto(true);
}

Task<bool> OutboundHealthMonitor::_switchDirect(std::string line) {
  auto select = _switchSelector(line);
  if (!co_await std::move(select)) co_return false;
  // Only an override that took gives the line a fresh record.
  if (Record health = _lines.mainOrAlt(line)) health->reset();
  if (!_lines.running) co_return false;
  _telemetry.recordMonitorSwitch();
  _lastSwitchAt = _clock.steadyNow();
  _lines.active = line;
  co_return true;
}

Task<void> OutboundHealthMonitor::_enterCdn(std::string line, std::string kind, std::string label) {
  _debug("HealthMonitor: direct lines all down (" + label + ") → CDN fallback " + line);
  _log("monitor: direct lines down (" + label + ") → CDN " + line);
  auto select = _switchSelector(line);
  if (!co_await std::move(select) || !_lines.running || onCdn()) co_return;
  _telemetry.recordMonitorSwitch();
  _telemetry.recordCdnSwitch(kind);
  _lastSwitchAt = _clock.steadyNow();
  _lines.active = line;
  _cdn.enter();
  LineRecovery& recovery = _tempAuto.recovery();
  // Direct lines start over as unstable, so the way back from CDN rests on probes made from now on
  // and not on earlier streaks.
  for (const std::string& tag : _lines.directTags()) recovery.broke(tag);
  _setTempAuto(false);
  // Comes last, so the owner is told when the active tag, the stint and the recovery state already
  // agree.
  if (_setup.onCdnChanged) _setup.onCdnChanged(true);
}

// ---- off CDN, or to another CDN line

Task<bool> OutboundHealthMonitor::_leaveCdn(Round result) {
  LineRecovery& recovery = _tempAuto.recovery();
  const std::optional<std::string> line = _lines.pickDirect(result, true, recovery);
  if (!line) co_return false;
  // A locked setup with alternatives returns into temporary auto when the chosen line is an
  // alternative or a main line that is still unstable. With a stable main line it goes straight
  // back to the locked protocol.
  const bool tempAutoFollows =
      !_canSwitch && !_lines.alt.empty() && (_lines.isAlt(*line) || recovery.isUnstable(*line));
  _log("monitor: direct line back (" + *line + ") → leave CDN" + (tempAutoFollows ? ", temporary auto" : ""));
  auto select = _switchSelector(_canSwitch || tempAutoFollows ? *line : std::string());
  if (!co_await std::move(select)) co_return false;
  _lines.resetDirect();
  if (!_lines.running || !onCdn()) co_return false;
  _telemetry.recordMonitorSwitch();
  _telemetry.recordCdnReturn();
  _lastSwitchAt = _clock.steadyNow();
  _lines.active = *line;
  _cdn.leave();
  if (_setup.onCdnChanged) _setup.onCdnChanged(false);
  if (!_lines.running) co_return true;  // the callback may stop the monitor
  if (tempAutoFollows) {
    _setTempAuto(true);
  } else if (!_canSwitch) {
    // The return ends the outage for the locked protocol as a whole, so its other lines are
    // declared stable too, whatever their level.
    for (const auto& [tag, health] : _lines.main) recovery.settle(tag);
  }
  co_return true;
}

Task<bool> OutboundHealthMonitor::_switchCdnLine(std::string line) {
  _log("monitor: CDN line " + _lines.active + " down → " + line);
  auto select = _switchSelector(line);
  // The stint may have ended during the call; in that case this line must not overwrite the direct
  // one that is now active.
  if (!co_await std::move(select) || !_lines.running || !onCdn()) co_return false;
  _telemetry.recordMonitorSwitch();
  _telemetry.recordCdnSwitch("cdnLineFailed");
  _lines.active = line;
  co_return true;
}

// ---- temporary automatic protocol

void OutboundHealthMonitor::_setTempAuto(bool on) {
  std::weak_ptr<OutboundHealthMonitor> weak = weak_from_this();
  const bool changed = _tempAuto.set(on, [this, weak] {
    if (auto self = weak.lock()) _spawn(_recoveryTick());
  });
  // Setting the mode it already has reports no change, so the owner hears of each transition once.
  if (changed && _setup.onTempAutoChanged) _setup.onTempAutoChanged(on);
}

Task<void> OutboundHealthMonitor::_recoveryTick() {
  // A round that takes longer than the interval makes the next tick return here, so two rounds do
  // not feed the same streaks at once.
  if (!_lines.running || !tempAuto() || onCdn() || _tempAuto.tickBusy) co_return;
  _tempAuto.tickBusy = true;
  const LineRecovery& recovery = _tempAuto.recovery();
  std::vector<Record> watched;
  auto watch = [&](const WatchedLines::Records& records) {
    for (const auto& [tag, health] : records) {
      // The active line is probed and noted by the regular tick; counting it here too would build
      // its streak too fast.
      if (tag != _lines.active && recovery.isUnstable(tag)) watched.push_back(health);
    }
  };
  watch(_lines.main);
  watch(_lines.alt);
  auto pause = _prober->pauseForNetwork();
  if (co_await std::move(pause)) {
    if (_lines.running) {
      // Offline time counts as failure, so a streak cannot bridge it. At level 0 this clears the
      // hold progress at once, at higher levels from the second failure in a row.
      for (const Record& health : watched) _tempAuto.note(health->tag(), false);
    }
    _tempAuto.tickBusy = false;
    co_return;
  }
  std::vector<Record> probed;
  for (const Record& health : watched) {
    if (!_prober->skipV6(health->tag())) probed.push_back(health);
  }
  // These probes run with a 6 s connect limit and without recording, so a line under watch gains
  // no blacklist from them.
  auto run = _prober->probeEach(probed, LineProber::Options{false, LineProber::kGroupConnectMs, false});
  const std::vector<ProbeOutcome> outcomes = co_await std::move(run);
  if (_lines.running && tempAuto()) {
    std::size_t next = 0;
    for (const Record& health : watched) {
      bool good = false;
      // probed holds the watched lines in the same order minus the skipped ones, so one index can
      // follow both. For watched A, B, C with B skipped, A takes outcome 0, B does not match and
      // counts as failed, and C takes outcome 1.
      if (next < probed.size() && probed[next] == health) good = answered(outcomes[next++].delay);
      _tempAuto.note(health->tag(), good);
    }
  }
  auto leave = _maybeLeaveTempAuto();
  co_await std::move(leave);
  _tempAuto.tickBusy = false;
}

Task<void> OutboundHealthMonitor::_maybeLeaveTempAuto() {
  // When another activity holds the routing, this gives up without waiting; a later tick tries
  // again.
  if (!_lines.running || !tempAuto() || onCdn() || _lines.fallbackBusy) co_return;
  LineRecovery& recovery = _tempAuto.recovery();
  std::optional<std::string> line;
  for (const auto& [tag, health] : _lines.main) {
    // One stable main line is enough to end the mode, and the first in list order is taken.
    if (!recovery.isUnstable(tag)) {
      line = tag;
      break;
    }
  }
  if (!line) co_return;
  _lines.fallbackBusy = true;
  _log("monitor: locked protocol is stable again (" + *line + ") → end temporary auto");
  auto select = _switchSelector("");
  const bool took = co_await std::move(select);
  _lines.fallbackBusy = false;
  if (!took) co_return;
  _lines.resetDirect();
  if (!_lines.running || !tempAuto() || onCdn()) co_return;
  // If that line was already active, nothing moved, so no switch is counted.
  if (_lines.active != *line) _telemetry.recordMonitorSwitch();
  _lastSwitchAt = _clock.steadyNow();
  _lines.active = *line;
  // The remaining main lines are settled as well, so none stays marked unstable after the mode
  // that watched them has ended.
  for (const auto& [tag, health] : _lines.main) recovery.settle(tag);
  _setTempAuto(false);
}

void OutboundHealthMonitor::_debug(const std::string& text) const {
  if (_debugSink) _debugSink(text);
}

void OutboundHealthMonitor::_log(const std::string& text) const { UiLog::log(text); }

}  // namespace talpex

namespace talpex::outbound_health_monitor {

HealthMonitorFactory factory(Executor executor, Clock& clock, NodeTelemetry& telemetry, std::string checkUrl,
                             OutboundHealthMonitor::DebugSink debug) {
  // The clock and telemetry are captured by reference and must outlive the factory and the
  // monitors it makes. The URL and the debug sink are copied into each monitor, so the factory can
  // be called repeatedly.
  return [executor, &clock, &telemetry, checkUrl, debug](HealthMonitorSetup setup) -> std::shared_ptr<HealthMonitor> {
    return OutboundHealthMonitor::create(std::move(setup), executor, clock, telemetry, checkUrl, debug);
  };
}

}  // namespace talpex::outbound_health_monitor
