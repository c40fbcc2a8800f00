#include "app/features/vpn/health/outbound_health_monitor.h"

#include <algorithm>
#include <chrono>
#include <map>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/shared_task.h"
#include "app/core/runtime/spawn.h"
#include "app/core/utils/ui_log.h"
#include "app/features/vpn/health/line_decisions.h"

namespace talpex {

namespace {

bool answered(const std::optional<std::int64_t>& delay) { return delay.has_value(); }

bool anyAnswered(const LineProber::Round& round) {
  for (const auto& [tag, delay] : round) {
    if (delay) return true;
  }
  return false;
}

const std::optional<std::int64_t>* findIn(const LineProber::Round& round, const std::string& tag) {
  for (const auto& [t, d] : round) {
    if (t == tag) return &d;
  }
  return nullptr;
}

std::shared_ptr<OutboundHealth> find(
    const std::vector<std::pair<std::string, std::shared_ptr<OutboundHealth>>>& records, const std::string& tag) {
  for (const auto& [t, health] : records) {
    if (t == tag) return health;
  }
  return nullptr;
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
      _setup(std::move(setup)),
      _canSwitch(_setup.canSwitch),
      _activeTag(_setup.mainTags.empty() ? std::string() : _setup.mainTags.front()),
      _probeTimer(clock, executor),
      _evaluateTimer(clock, executor),
      _startupTimer(clock, executor),
      _cdn(clock, executor, telemetry),
      _tempAuto(clock, executor) {
  if (_setup.control == nullptr) throw StateError("health monitor without core control");
  _prober =
      LineProber::create({_setup.control, std::move(checkUrl), _setup.isOnline, _setup.hasUsableIpv6, _setup.isV6Tag},
                         executor, clock, telemetry, _debugSink);
}

OutboundHealthMonitor::~OutboundHealthMonitor() = default;

void OutboundHealthMonitor::start() {
  if (_running) return;
  _running = true;
  std::weak_ptr<OutboundHealthMonitor> weak = weak_from_this();
  for (const std::string& tag : _setup.mainTags) {
    auto record = std::make_shared<OutboundHealth>(tag, _clock, _telemetry);
    record->console = _debugSink;
    record->onBlacklisted = [weak, tag] {
      if (auto self = weak.lock()) self->_onBlacklistTriggered(tag);
    };
    _mainHealth.emplace_back(tag, std::move(record));
  }
  _probeTimer.every(kTickEvery, [this, weak] {
    if (auto self = weak.lock()) _spawn(_probeActiveOutbound());
  });
  _evaluateTimer.every(kEvaluateEvery, [this, weak] {
    if (auto self = weak.lock()) _spawn(_evaluateAndOverride());
  });
  for (const std::string& tag : _setup.altTags) {
    auto record = std::make_shared<OutboundHealth>(tag, _clock, _telemetry);
    record->console = _debugSink;
    _altHealth.emplace_back(tag, std::move(record));
  }
  if (_hasFallback()) {
    for (const std::string& tag : _setup.cdnTags) {
      auto record = std::make_shared<OutboundHealth>(tag, _clock, _telemetry);
      record->console = _debugSink;
      _cdnHealth.emplace_back(tag, std::move(record));
    }
    _startupTimer.once(kStartupAfter, [this, weak] {
      if (auto self = weak.lock()) _startFallbackCheck("startup", true, true);
    });
  }
  _debug("HealthMonitor: started — " + std::to_string(_setup.mainTags.size()) + " tags, active=" + _activeTag +
         (_canSwitch ? "" : " (observe only)"));
}

void OutboundHealthMonitor::stop() {
  if (!_running) return;
  _running = false;
  _probeTimer.cancel();
  _evaluateTimer.cancel();
  _startupTimer.cancel();
  _cdn.stop();
  _prober->stop();
  _tempAuto.stop();
  _mainHealth.clear();
  _altHealth.clear();
  _cdnHealth.clear();
  _debug("HealthMonitor: stopped");
}

void OutboundHealthMonitor::_spawn(Task<void> work) {
  spawn::start(_executor, spawn::holding<void>(shared_from_this(), std::move(work)));
}

// ---- following and steering the core

Task<void> OutboundHealthMonitor::_syncActiveTag() {
  auto fetch = core_control::fetchActiveOutboundTag(*_setup.control, _clock);
  const std::optional<std::string> tag = co_await std::move(fetch);
  if (!_running || !tag) co_return;
  const bool inPool =
      onCdn() ? _cdnRecord(*tag) != nullptr : (tempAuto() ? _mainOrAlt(*tag) != nullptr : _isMain(*tag));
  if (inPool) _activeTag = *tag;
}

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
  if (!_running) co_return;
  auto pause = _prober->pauseForNetwork();
  if (co_await std::move(pause)) co_return;
  auto sync = _syncActiveTag();
  co_await std::move(sync);
  if (!_running) co_return;
  if (onCdn()) {
    auto tick = _cdnTick();
    co_await std::move(tick);
    co_return;
  }
  Record health = _mainOrAlt(_activeTag);
  if (!health) co_return;
  if (_prober->skipV6(_activeTag)) {
    _spawn(_evaluateAndOverride());
    _startFallbackCheck("active line needs IPv6");
    co_return;
  }
  health->checkExpiry();
  if (health->isBlacklisted()) {
    _startFallbackCheck("active blacklisted");
    co_return;
  }
  auto probe = _prober->probeOnce(health, LineProber::Options{});
  const ProbeOutcome outcome = co_await std::move(probe);
  if (!_running) co_return;
  if (!onCdn()) {
    _tempAuto.note(health->tag(), answered(outcome.delay));
    auto leave = _maybeLeaveTempAuto();
    co_await std::move(leave);
    if (!_running) co_return;
  }
  if (outcome.observed && !outcome.delay) _startFallbackCheck("active probe failed");
}

// ---- the evaluation

Task<void> OutboundHealthMonitor::_evaluateAndOverride() {
  if (!_running || _evaluating || onCdn()) co_return;
  _evaluating = true;
  try {
    auto evaluate = _evaluate();
    co_await std::move(evaluate);
  } catch (const std::exception& e) {
    _debug("HealthMonitor: evaluate error: " + errors::describe(e));
  }
  _evaluating = false;
  if (_running) _checkAllBlacklisted();
}

Task<void> OutboundHealthMonitor::_evaluate() {
  auto pause = _prober->pauseForNetwork();
  if (co_await std::move(pause) || !_running) co_return;
  auto sync = _syncActiveTag();
  co_await std::move(sync);
  if (!_running || onCdn()) co_return;

  std::map<std::string, std::int64_t> delays;
  try {
    auto fetch = _setup.control->recentDelays(_setup.mainTags);
    const auto recent = co_await std::move(fetch);
    for (const auto& [tag, ms] : recent) delays.emplace(tag, ms);
  } catch (const std::exception& e) {
    delays.clear();
    _debug("HealthMonitor: _fetchAllDelays error: " + errors::describe(e));
  }
  if (!_running || onCdn()) co_return;

  std::vector<Record> probed;
  for (const auto& [tag, health] : _mainHealth) {
    health->checkExpiry();
    if (tag == _activeTag || health->isBlacklisted()) continue;
    if (_prober->skipV6(tag)) {
      delays.erase(tag);
      continue;
    }
    probed.push_back(health);
  }
  if (_prober->skipV6(_activeTag)) delays.erase(_activeTag);

  auto run = _prober->probeEach(probed, LineProber::Options{true, std::nullopt, true});
  const std::vector<ProbeOutcome> outcomes = co_await std::move(run);
  if (!_running) co_return;
  for (std::size_t i = 0; i < probed.size(); ++i) {
    const std::string& tag = probed[i]->tag();
    if (outcomes[i].delay) {
      delays.emplace(tag, *outcomes[i].delay);  // the observatory's value wins
    } else {
      delays.erase(tag);
    }
    if (_canSwitch) _tempAuto.note(tag, answered(outcomes[i].delay));
  }
  if (delays.empty()) co_return;

  const LineRecovery& recovery = _tempAuto.recovery();
  auto scored = [&](const std::string& tag, const Record& health) {
    line_decisions::ScoredLine line{tag, std::nullopt, health->failureRate(), health->isBlacklisted(),
                                    recovery.isUnstable(tag)};
    if (auto it = delays.find(tag); it != delays.end()) line.delayMs = it->second;
    return line;
  };
  std::vector<line_decisions::ScoredLine> lines;
  std::optional<line_decisions::ScoredLine> active;
  for (const auto& [tag, health] : _mainHealth) {
    if (delays.count(tag) != 0) lines.push_back(scored(tag, health));
    if (tag == _activeTag) active = scored(tag, health);
  }
  const auto best = line_decisions::bestLine(lines, _activeTag);
  if (onCdn()) co_return;
  const auto decision =
      line_decisions::decideSwitch(_canSwitch, best, _activeTag, active, _lastSwitchAt, _clock.steadyNow());
  if (decision.verdict == line_decisions::SwitchVerdict::fallback) {
    _startFallbackCheck("scoring: active line looks unusable", false);
    co_return;
  }
  if (decision.verdict != line_decisions::SwitchVerdict::switchTo) co_return;
  // Only one activity changes the routing at a time.
  if (_fallbackBusy) co_return;
  _fallbackBusy = true;
  const std::string from = _activeTag;
  const std::string to = *best.tag;
  _debug("HealthMonitor: switching " + from + " → " + to + " (" + decision.reason + ")");
  _log("monitor: switch " + from + " → " + to + " (" + decision.reason + ")");
  auto select = _switchSelector(to);
  const bool took = co_await std::move(select);
  _fallbackBusy = false;
  if (!took || !_running || onCdn()) co_return;
  _telemetry.recordMonitorSwitch();
  _lastSwitchAt = _clock.steadyNow();
  _activeTag = to;
}

void OutboundHealthMonitor::_onBlacklistTriggered(const std::string& tag) {
  if (!_running) return;
  _debug("HealthMonitor: blacklist on [" + tag + "] → immediate re-evaluate");
  _spawn(_evaluateAndOverride());
}

void OutboundHealthMonitor::_checkAllBlacklisted() {
  if (_mainHealth.empty() || onCdn()) return;
  for (const auto& [tag, health] : _mainHealth) {
    if (!health->isBlacklisted()) return;
  }
  _debug("HealthMonitor: ALL outbounds blacklisted — clearing");
  for (const auto& [tag, health] : _mainHealth) health->reset();
  if (_setup.onAlert) _setup.onAlert(kAllBlacklistedAlert);
}

// ---- the fallback check

bool OutboundHealthMonitor::_hasFallback() const {
  return !_setup.cdnTags.empty() || _setup.mainTags.size() + _setup.altTags.size() > 1;
}

void OutboundHealthMonitor::_startFallbackCheck(std::string label, bool record, bool startup) {
  _spawn(_fallbackCheck(std::move(label), record, startup));
}

Task<void> OutboundHealthMonitor::_fallbackCheck(std::string label, bool record, bool startup) {
  if (!_running || !_hasFallback()) co_return;
  if (onCdn() || _fallbackBusy) co_return;
  _fallbackBusy = true;
  try {
    auto pause = _prober->pauseForNetwork();
    if (!co_await std::move(pause) && _running) {
      std::optional<std::string> line;
      if (startup) {
        auto check = _crossCheckAtStartup(label);
        line = co_await std::move(check);
      } else {
        auto check = _crossCheck(label, record);
        line = co_await std::move(check);
      }
      if (_running && !onCdn() && line) {
        auto enter = _enterCdn(*line, startup ? "startup" : "midSession", label);
        co_await std::move(enter);
      }
    }
  } catch (const std::exception& e) {
    _debug("HealthMonitor: fallback check error: " + errors::describe(e));
  }
  _fallbackBusy = false;
}

Task<bool> OutboundHealthMonitor::_settleOnRound(Task<std::optional<Round>> round,
                                                 std::function<bool(const Round&)> counts, std::string label) {
  const std::optional<Round> result = co_await std::move(round);
  if (!_running || onCdn() || !result) co_return true;
  if (!counts(*result)) co_return false;
  auto use = _useDirect(*result, std::move(label));
  co_await std::move(use);
  co_return true;
}

Task<std::optional<std::string>> OutboundHealthMonitor::_crossCheckAtStartup(std::string label) {
  using namespace asio::experimental::awaitable_operators;
  auto self = shared_from_this();
  auto anyMainUp = [this](const Round& round) {
    for (const auto& [tag, delay] : round) {
      if (delay && _isMain(tag)) return true;
    }
    return false;
  };
  // Awaited twice: the first wait may give up after 2 s, the round runs on.
  auto round1 = SharedTask<std::optional<Round>>::start(
      _executor, spawn::holding<std::optional<Round>>(self, _probeDirect(label + ", round 1", true, false)));
  {
    auto wait = round1.wait();
    auto limit = _prober->sleep(kStartupRoundLimit);
    co_await (std::move(wait) || std::move(limit));
  }
  if (!_running) co_return std::nullopt;
  if (round1.done()) {
    auto settle = _settleOnRound(round1.wait(), anyMainUp, label);
    if (co_await std::move(settle)) co_return std::nullopt;
  }
  auto round2 = SharedTask<std::optional<Round>>::start(
      _executor, spawn::holding<std::optional<Round>>(self, _probeDirect(label + ", round 2", true, true)));
  auto cdn =
      SharedTask<cdn_probe_run::Pick>::start(_executor, spawn::holding<cdn_probe_run::Pick>(self, _probeCdnLines()));
  {
    auto settle = _settleOnRound(round1.wait(), anyMainUp, label);
    if (co_await std::move(settle)) co_return std::nullopt;
  }
  {
    auto settle = _settleOnRound(round2.wait(), anyAnswered, label);
    if (co_await std::move(settle)) co_return std::nullopt;
  }
  // Every direct line is down in both rounds: only now may the CDN probe
  // speak for all lines.
  auto wait = cdn.wait();
  const cdn_probe_run::Pick pick = co_await std::move(wait);
  if (!_running) co_return std::nullopt;
  if (pick.allDown) _allLinesDown();
  co_return pick.line;
}

Task<std::optional<std::string>> OutboundHealthMonitor::_crossCheck(std::string label, bool record) {
  for (int n = 1; n <= 2; ++n) {
    if (n == 2) {
      auto pause = _prober->sleep(kRoundPause);
      co_await std::move(pause);
      if (!_running) co_return std::nullopt;
      auto network = _prober->pauseForNetwork();
      if (co_await std::move(network)) co_return std::nullopt;
    }
    auto settle = _settleOnRound(_probeDirect(label + ", round " + std::to_string(n), n == 1 && record, true),
                                 anyAnswered, label);
    if (co_await std::move(settle)) co_return std::nullopt;
  }
  auto probe = _probeCdnLines();
  const cdn_probe_run::Pick pick = co_await std::move(probe);
  if (!_running) co_return std::nullopt;
  if (pick.allDown) _allLinesDown();
  co_return pick.line;
}

Task<std::optional<OutboundHealthMonitor::Round>> OutboundHealthMonitor::_probeLines(
    const std::vector<std::string>& tags, std::string label, RecordWhen recordWhen) {
  std::vector<Record> records;
  for (const std::string& tag : tags) {
    if (Record record = _mainOrAlt(tag)) records.push_back(std::move(record));
  }
  auto round = _prober->probeRound(std::move(records), std::move(label), std::move(recordWhen));
  co_return co_await std::move(round);
}

Task<std::optional<OutboundHealthMonitor::Round>> OutboundHealthMonitor::_probeDirect(std::string label, bool record,
                                                                                      bool withAlt) {
  std::vector<std::string> noted;
  std::vector<std::string> tags;
  auto note = [&](const Records& records) {
    for (const auto& [tag, health] : records) {
      health->checkExpiry();
      if (health->isBlacklisted()) noted.push_back(tag);
      tags.push_back(tag);
    }
  };
  note(_mainHealth);
  if (withAlt) note(_altHealth);
  auto wasNoted = [noted](const std::string& tag) { return std::find(noted.begin(), noted.end(), tag) != noted.end(); };
  auto recordWhen = [this, record, wasNoted](const std::string& tag) {
    return record && !wasNoted(tag) && _countsWhenProbed(tag);
  };
  auto run = _probeLines(tags, label, recordWhen);
  std::optional<Round> result = co_await std::move(run);
  if (!result || !_running) co_return result;
  for (const auto& [tag, delay] : *result) {
    if (!delay || !wasNoted(tag)) continue;
    if (Record health = _mainOrAlt(tag)) health->reset();
  }
  co_return result;
}

Task<void> OutboundHealthMonitor::_useDirect(Round result, std::string label) {
  auto sync = _syncActiveTag();
  co_await std::move(sync);
  if (!_running || onCdn()) co_return;
  const auto* active = findIn(result, _activeTag);
  if (active == nullptr || active->has_value()) co_return;
  const bool locked = !_canSwitch;
  if (locked && !tempAuto()) {
    for (const auto& [tag, delay] : result) {
      // The core's balancer moves among the locked protocol's own lines.
      if (delay && _isMain(tag)) co_return;
    }
  }
  const std::optional<std::string> line = _pickDirect(result, false);
  if (!line) co_return;
  LineRecovery& recovery = _tempAuto.recovery();
  recovery.broke(_activeTag);
  if (locked && !_altHealth.empty() && !tempAuto()) {
    for (const auto& [tag, health] : _mainHealth) recovery.broke(tag);
    _log("monitor: locked protocol down (" + label + ") → temporary auto, using " + *line);
  } else {
    _log("monitor: switch " + _activeTag + " → " + *line + " (active line down, " + label + ")");
  }
  auto switching = _switchDirect(*line);
  if (!co_await std::move(switching) || !_running) co_return;
  if (locked && !_altHealth.empty()) _setTempAuto(true);
}

Task<bool> OutboundHealthMonitor::_switchDirect(std::string line) {
  auto select = _switchSelector(line);
  if (!co_await std::move(select)) co_return false;
  // Only an override that took gives the line a fresh record.
  if (Record health = _mainOrAlt(line)) health->reset();
  if (!_running) co_return false;
  _telemetry.recordMonitorSwitch();
  _lastSwitchAt = _clock.steadyNow();
  _activeTag = line;
  co_return true;
}

std::optional<std::string> OutboundHealthMonitor::_pickDirect(const Round& result, bool preferStable) const {
  const LineRecovery& recovery = _tempAuto.recovery();
  std::vector<line_decisions::DirectCandidate> candidates;
  auto add = [&](const Records& records, bool alt) {
    for (const auto& [tag, health] : records) {
      const auto* delay = findIn(result, tag);
      if (delay == nullptr || !delay->has_value()) continue;
      candidates.push_back({tag, **delay, alt, recovery.isUnstable(tag), recovery.level(tag)});
    }
  };
  add(_mainHealth, false);
  add(_altHealth, true);
  return line_decisions::pickDirect(candidates, preferStable);
}

Task<cdn_probe_run::Pick> OutboundHealthMonitor::_probeCdnLines() {
  if (_cdn.coolingDown()) co_return cdn_probe_run::Pick{};
  std::vector<std::string> candidates;
  for (const auto& [tag, health] : _cdnHealth) {
    if (!_prober->skipV6(tag)) candidates.push_back(tag);
  }
  if (candidates.empty()) co_return cdn_probe_run::Pick{};
  std::map<std::string, Record> records;
  for (const std::string& tag : candidates) records.emplace(tag, _cdnRecord(tag));
  cdn_probe_run::Probe probe = [prober = _prober, records](const std::string& tag) {
    return spawn::holding<ProbeOutcome>(
        prober, prober->probeOnce(records.at(tag), LineProber::Options{true, LineProber::kGroupConnectMs, false}));
  };
  auto run = cdn_probe_run::run(_executor, _clock, std::move(candidates), std::move(probe));
  cdn_probe_run::Pick pick = co_await std::move(run);
  if (!_running) co_return cdn_probe_run::Pick{};
  if (pick.line) _cdn.cdnLineFound();
  co_return pick;
}

void OutboundHealthMonitor::_allLinesDown() {
  _cdn.allLinesDown();
  _log("monitor: direct and CDN lines all down");
  if (_setup.onAllLinesDown) _setup.onAllLinesDown();
}

Task<void> OutboundHealthMonitor::_enterCdn(std::string line, std::string kind, std::string label) {
  _debug("HealthMonitor: direct lines all down (" + label + ") → CDN fallback " + line);
  _log("monitor: direct lines down (" + label + ") → CDN " + line);
  auto select = _switchSelector(line);
  if (!co_await std::move(select) || !_running || onCdn()) co_return;
  _telemetry.recordMonitorSwitch();
  _telemetry.recordCdnSwitch(kind);
  _lastSwitchAt = _clock.steadyNow();
  _activeTag = line;
  _cdn.enter();
  LineRecovery& recovery = _tempAuto.recovery();
  for (const auto& [tag, health] : _mainHealth) recovery.broke(tag);
  for (const auto& [tag, health] : _altHealth) recovery.broke(tag);
  _setTempAuto(false);
  _scheduleRecheck();
  if (_setup.onCdnChanged) _setup.onCdnChanged(true);
}

// ---- on CDN: recheck, return and leaving

void OutboundHealthMonitor::_scheduleRecheck() {
  const std::uint64_t stint = _cdn.number();
  std::weak_ptr<OutboundHealthMonitor> weak = weak_from_this();
  _cdn.scheduleRecheck([this, weak, stint] {
    if (auto self = weak.lock()) _spawn(_recheckFired(stint));
  });
}

Task<void> OutboundHealthMonitor::_recheckFired(std::uint64_t stint) {
  auto recheck = _recheckDirect();
  co_await std::move(recheck);
  // A recheck that outlived its stint on CDN leaves the next stint's schedule alone.
  if (!_running || !onCdn() || stint != _cdn.number()) co_return;
  _cdn.recheckDone();
  _scheduleRecheck();
}

Task<void> OutboundHealthMonitor::_recheckDirect() {
  if (!_running || !onCdn() || _cdn.recheckBusy) co_return;
  _cdn.recheckBusy = true;
  try {
    auto pause = _prober->pauseForNetwork();
    if (!co_await std::move(pause) && _running) {
      auto back = _returnFromCdn(false);
      co_await std::move(back);
    }
  } catch (const std::exception& e) {
    _debug("HealthMonitor: direct recheck error: " + errors::describe(e));
  }
  _cdn.recheckBusy = false;
}

Task<bool> OutboundHealthMonitor::_returnFromCdn(bool lineDown) {
  const int rounds = lineDown ? 2 : 4;
  const Duration pause = lineDown ? kRoundPause : kRecheckRoundPause;
  std::vector<std::string> lines;
  for (const auto& [tag, health] : _mainHealth) lines.push_back(tag);
  for (const auto& [tag, health] : _altHealth) lines.push_back(tag);
  Round last;
  for (int n = 1; n <= rounds; ++n) {
    if (n > 1) {
      auto wait = _prober->sleep(pause);
      co_await std::move(wait);
      if (!_running || !onCdn()) co_return false;
      auto network = _prober->pauseForNetwork();
      if (co_await std::move(network)) co_return false;
    }
    const std::string label =
        (lineDown ? "CDN line down, " : "recheck, ") + std::to_string(n) + "/" + std::to_string(rounds);
    auto recordWhen = [this, n](const std::string& tag) { return n <= 2 && _countsWhenProbed(tag); };
    auto round = _probeLines(lines, label, recordWhen);
    const std::optional<Round> result = co_await std::move(round);
    if (!_running || !onCdn() || !result) co_return false;
    lines.clear();
    for (const auto& [tag, delay] : *result) {
      if (delay) lines.push_back(tag);
    }
    if (lines.empty()) co_return false;
    last = *result;
  }
  if (lineDown) {
    auto leave = _leaveCdn(last);
    co_return co_await std::move(leave);
  }
  if (_fallbackBusy) co_return false;
  _fallbackBusy = true;
  for (const std::string& tag : lines) _tempAuto.recovery().confirmed(tag);  // answered in every round
  bool left = false;
  try {
    auto leave = _leaveCdn(last);
    left = co_await std::move(leave);
  } catch (...) {
    _fallbackBusy = false;
    throw;
  }
  _fallbackBusy = false;
  co_return left;
}

Task<bool> OutboundHealthMonitor::_leaveCdn(Round result) {
  const std::optional<std::string> line = _pickDirect(result, true);
  if (!line) co_return false;
  LineRecovery& recovery = _tempAuto.recovery();
  const bool tempAutoFollows = !_canSwitch && !_altHealth.empty() && (_isAlt(*line) || recovery.isUnstable(*line));
  _log("monitor: direct line back (" + *line + ") → leave CDN" + (tempAutoFollows ? ", temporary auto" : ""));
  auto select = _switchSelector(_canSwitch || tempAutoFollows ? *line : std::string());
  if (!co_await std::move(select)) co_return false;
  _resetDirectRecords();
  if (!_running || !onCdn()) co_return false;
  _telemetry.recordMonitorSwitch();
  _telemetry.recordCdnReturn();
  _lastSwitchAt = _clock.steadyNow();
  _activeTag = *line;
  _cdn.leave();
  if (_setup.onCdnChanged) _setup.onCdnChanged(false);
  if (!_running) co_return true;  // the callback may stop the monitor
  if (tempAutoFollows) {
    _setTempAuto(true);
  } else if (!_canSwitch) {
    for (const auto& [tag, health] : _mainHealth) recovery.settle(tag);
  }
  co_return true;
}

Task<void> OutboundHealthMonitor::_cdnTick() {
  _cdn.accountTime();
  Record health = _cdnRecord(_activeTag);
  if (!health || _cdn.probeBusy) co_return;
  _cdn.probeBusy = true;
  const std::string tag = _activeTag;
  const int probes = _cdn.lineFailures() >= 2 ? 1 : 2;
  for (int i = 0; i < probes; ++i) {
    auto probe = _prober->probeOnce(health, LineProber::Options{true, LineProber::kGroupConnectMs, false});
    const ProbeOutcome outcome = co_await std::move(probe);
    if (!_running || !outcome.observed) break;
    if (!onCdn() || _activeTag != tag) break;
    if (outcome.delay) {
      _cdn.lineAnswered();
      break;
    }
    _cdn.lineFailed();
  }
  _cdn.probeBusy = false;
  if (_running && onCdn() && _cdn.lineFailures() >= 2) _spawn(_recoverOnCdn());
}

Task<void> OutboundHealthMonitor::_recoverOnCdn() {
  if (!_running || !onCdn() || _fallbackBusy) co_return;
  _fallbackBusy = true;
  try {
    auto pause = _prober->pauseForNetwork();
    if (!co_await std::move(pause) && _running) {
      auto back = _returnFromCdn(true);
      const bool left = co_await std::move(back);
      if (!left && _running && onCdn()) {
        auto probe = _probeCdnLines();
        const cdn_probe_run::Pick pick = co_await std::move(probe);
        if (_running && onCdn()) {
          if (pick.allDown) _allLinesDown();
          if (pick.line && *pick.line != _activeTag) {
            _log("monitor: CDN line " + _activeTag + " down → " + *pick.line);
            auto select = _switchSelector(*pick.line);
            if (co_await std::move(select) && _running && onCdn()) {
              _telemetry.recordMonitorSwitch();
              _telemetry.recordCdnSwitch("cdnLineFailed");
              _activeTag = *pick.line;
              _cdn.lineAnswered();
            }
          }
        }
      }
    }
  } catch (const std::exception& e) {
    _debug("HealthMonitor: CDN recover error: " + errors::describe(e));
  }
  _fallbackBusy = false;
}

// ---- temporary automatic protocol

void OutboundHealthMonitor::_setTempAuto(bool on) {
  std::weak_ptr<OutboundHealthMonitor> weak = weak_from_this();
  const bool changed = _tempAuto.set(on, [this, weak] {
    if (auto self = weak.lock()) _spawn(_recoveryTick());
  });
  if (changed && _setup.onTempAutoChanged) _setup.onTempAutoChanged(on);
}

Task<void> OutboundHealthMonitor::_recoveryTick() {
  if (!_running || !tempAuto() || onCdn() || _tempAuto.tickBusy) co_return;
  _tempAuto.tickBusy = true;
  const LineRecovery& recovery = _tempAuto.recovery();
  std::vector<Record> watched;
  auto watch = [&](const Records& records) {
    for (const auto& [tag, health] : records) {
      if (tag != _activeTag && recovery.isUnstable(tag)) watched.push_back(health);
    }
  };
  watch(_mainHealth);
  watch(_altHealth);
  auto pause = _prober->pauseForNetwork();
  if (co_await std::move(pause)) {
    if (_running) {
      for (const Record& health : watched) _tempAuto.note(health->tag(), false);
    }
    _tempAuto.tickBusy = false;
    co_return;
  }
  std::vector<Record> probed;
  for (const Record& health : watched) {
    if (!_prober->skipV6(health->tag())) probed.push_back(health);
  }
  auto run = _prober->probeEach(probed, LineProber::Options{false, LineProber::kGroupConnectMs, false});
  const std::vector<ProbeOutcome> outcomes = co_await std::move(run);
  if (_running && tempAuto()) {
    std::size_t next = 0;
    for (const Record& health : watched) {
      bool good = false;
      if (next < probed.size() && probed[next] == health) good = answered(outcomes[next++].delay);
      _tempAuto.note(health->tag(), good);
    }
  }
  auto leave = _maybeLeaveTempAuto();
  co_await std::move(leave);
  _tempAuto.tickBusy = false;
}

Task<void> OutboundHealthMonitor::_maybeLeaveTempAuto() {
  if (!_running || !tempAuto() || onCdn() || _fallbackBusy) co_return;
  LineRecovery& recovery = _tempAuto.recovery();
  std::optional<std::string> line;
  for (const auto& [tag, health] : _mainHealth) {
    if (!recovery.isUnstable(tag)) {
      line = tag;
      break;
    }
  }
  if (!line) co_return;
  _fallbackBusy = true;
  _log("monitor: locked protocol is stable again (" + *line + ") → end temporary auto");
  auto select = _switchSelector("");
  const bool took = co_await std::move(select);
  _fallbackBusy = false;
  if (!took) co_return;
  _resetDirectRecords();
  if (!_running || !tempAuto() || onCdn()) co_return;
  if (_activeTag != *line) _telemetry.recordMonitorSwitch();
  _lastSwitchAt = _clock.steadyNow();
  _activeTag = *line;
  for (const auto& [tag, health] : _mainHealth) recovery.settle(tag);
  _setTempAuto(false);
}

// ---- records

OutboundHealthMonitor::Record OutboundHealthMonitor::_mainOrAlt(const std::string& tag) const {
  if (Record health = find(_mainHealth, tag)) return health;
  return find(_altHealth, tag);
}

OutboundHealthMonitor::Record OutboundHealthMonitor::_cdnRecord(const std::string& tag) const {
  return find(_cdnHealth, tag);
}

bool OutboundHealthMonitor::_isMain(const std::string& tag) const { return find(_mainHealth, tag) != nullptr; }

bool OutboundHealthMonitor::_isAlt(const std::string& tag) const { return find(_altHealth, tag) != nullptr; }

bool OutboundHealthMonitor::_countsWhenProbed(const std::string& tag) const {
  return _isMain(tag) || tag == _activeTag;
}

void OutboundHealthMonitor::_resetDirectRecords() {
  for (const auto& [tag, health] : _mainHealth) health->reset();
  for (const auto& [tag, health] : _altHealth) health->reset();
}

void OutboundHealthMonitor::_debug(const std::string& text) const {
  if (_debugSink) _debugSink(text);
}

void OutboundHealthMonitor::_log(const std::string& text) const { UiLog::log(text); }

}  // namespace talpex

namespace talpex::outbound_health_monitor {

HealthMonitorFactory factory(Executor executor, Clock& clock, NodeTelemetry& telemetry, std::string checkUrl,
                             OutboundHealthMonitor::DebugSink debug) {
  return [executor, &clock, &telemetry, checkUrl, debug](HealthMonitorSetup setup) -> std::shared_ptr<HealthMonitor> {
    return OutboundHealthMonitor::create(std::move(setup), executor, clock, telemetry, checkUrl, debug);
  };
}

}  // namespace talpex::outbound_health_monitor
