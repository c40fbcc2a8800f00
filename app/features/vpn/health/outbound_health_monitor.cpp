#include "app/features/vpn/health/outbound_health_monitor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <type_traits>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/one_shot_waiter.h"
#include "app/core/runtime/spawn.h"
#include "app/core/runtime/timeout.h"
#include "app/core/utils/ui_log.h"

namespace talpex::outbound_health_monitor {

namespace {

constexpr double kInfinite = std::numeric_limits<double>::infinity();

std::string wholeNumber(double v) {
  if (std::isinf(v)) return "inf";
  return fmt::format("{}", std::llround(v));
}

std::int64_t wholeSeconds(Duration d) { return std::chrono::duration_cast<std::chrono::seconds>(d).count(); }

double scoreOf(const ScoredLine& line) { return score(*line.delayMs, line.failureRate, line.blacklisted); }

}  // namespace

double score(std::int64_t delayMs, double failureRate, bool blacklisted) {
  if (blacklisted) return kInfinite;
  return static_cast<double>(delayMs) * (1.0 + failureRate);
}

Best bestLine(const std::vector<ScoredLine>& lines, const std::string& activeTag) {
  Best best{std::nullopt, kInfinite};
  for (const ScoredLine& line : lines) {
    if (!line.delayMs) continue;
    if (line.tag != activeTag && line.unstable) continue;
    const double s = scoreOf(line);
    if (s < best.score) best = Best{line.tag, s};
  }
  return best;
}

SwitchDecision decideSwitch(bool canSwitch, const Best& best, const std::string& activeTag,
                            const std::optional<ScoredLine>& active, std::optional<SteadyTime> lastSwitchAt,
                            SteadyTime now) {
  if (!canSwitch || !best.tag || *best.tag == activeTag) return {};
  if (!active || active->blacklisted || !active->delayMs) return {SwitchVerdict::fallback, {}};
  const double activeScore = scoreOf(*active);
  if (best.score >= kSwitchRatio * activeScore) return {};
  if (lastSwitchAt && now - *lastSwitchAt < kSwitchSpacing) return {};
  return {SwitchVerdict::switchTo, "score " + wholeNumber(activeScore) + "→" + wholeNumber(best.score)};
}

DirectRank directRank(const DirectCandidate& c, bool preferStable) {
  const std::int64_t unstable = c.unstable ? 1 : 0;
  const std::int64_t alt = c.alt ? 1 : 0;
  if (preferStable) return {unstable, alt, c.level, c.delayMs};
  return {alt, unstable, c.level, c.delayMs};
}

std::optional<std::string> pickDirect(const std::vector<DirectCandidate>& candidates, bool preferStable) {
  const DirectCandidate* best = nullptr;
  DirectRank bestRank{};
  for (const DirectCandidate& c : candidates) {
    const DirectRank rank = directRank(c, preferStable);
    if (best == nullptr || rank < bestRank) {
      best = &c;
      bestRank = rank;
    }
  }
  if (best == nullptr) return std::nullopt;
  return best->tag;
}

Duration nextRecheckDelay(int flapLevel, int recheckCount) {
  using std::chrono::seconds;
  if (flapLevel > 0) return LineRecovery::flapBackoff(flapLevel);
  switch (recheckCount) {
    case 0: return seconds(60);
    case 1: return seconds(120);
    case 2: return seconds(180);
    default: return seconds(300);
  }
}

int bumpFlapLevel(int flapLevel, std::optional<SteadyTime> cdnLeftAt, SteadyTime now) {
  return LineRecovery::nextFlapLevel(flapLevel, cdnLeftAt, now);
}

std::optional<std::string> noteRecovery(LineRecovery& recovery, const std::string& tag, bool ok) {
  if (!recovery.isUnstable(tag)) return std::nullopt;
  const LineRecovery::Progress before = recovery.progress(tag);
  const bool stable = recovery.probed(tag, ok);
  const bool recoveringAfter = recovery.progress(tag).recovering;
  const std::string detail =
      "after " + std::to_string(wholeSeconds(before.elapsed)) + "s, last " + std::to_string(before.good) + " good";
  if (stable) return "monitor: " + tag + " is stable again (" + detail + ")";
  if (!before.recovering && recoveringAfter) {
    return "monitor: " + tag + " recovering, needs " + std::to_string(wholeSeconds(recovery.hold(tag))) + "s and " +
           std::to_string(LineRecovery::kGoodInRow) + " good probes in a row";
  }
  if (before.recovering && !recoveringAfter) return "monitor: " + tag + " recovery restarted (" + detail + ")";
  if (before.recovering && !ok) return "monitor: " + tag + " one probe failed, recovery goes on (" + detail + ")";
  return std::nullopt;
}

}  // namespace talpex::outbound_health_monitor

// ---------------------------------------------------------------------------
// OutboundHealthMonitor

namespace talpex {

namespace {

using std::chrono::milliseconds;

// Keeps `keep` alive for as long as `task` runs.
template <typename T>
Task<T> holding(std::shared_ptr<void> keep, Task<T> task) {
  const std::shared_ptr<void> kept = std::move(keep);  // lives in the frame until the task ends
  if constexpr (std::is_void_v<T>) {
    co_await std::move(task);
  } else {
    co_return co_await std::move(task);
  }
}

bool answered(const std::optional<std::int64_t>& delay) { return delay.has_value(); }

bool anyAnswered(const std::vector<std::pair<std::string, std::optional<std::int64_t>>>& round) {
  for (const auto& [tag, delay] : round) {
    if (delay) return true;
  }
  return false;
}

const std::optional<std::int64_t>* findIn(const std::vector<std::pair<std::string, std::optional<std::int64_t>>>& round,
                                          const std::string& tag) {
  for (const auto& [t, d] : round) {
    if (t == tag) return &d;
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
      _checkUrl(std::move(checkUrl)),
      _debugSink(std::move(debug)),
      _setup(std::move(setup)),
      _canSwitch(_setup.canSwitch),
      _activeTag(_setup.mainTags.empty() ? std::string() : _setup.mainTags.front()),
      _probeTimer(clock, executor),
      _evaluateTimer(clock, executor),
      _startupTimer(clock, executor),
      _recheckTimer(clock, executor),
      _tempAutoTimer(clock, executor),
      _recovery(clock) {
  if (_setup.control == nullptr) throw StateError("health monitor without core control");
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
  _recheckTimer.cancel();
  _accountCdnTime();
  _accountOffline(false);
  _onCdn = false;
  _cdnSince.reset();
  _tempAuto = false;
  _tempAutoTimer.cancel();
  auto sleepers = std::move(_sleepers);
  _sleepers.clear();
  for (auto& [id, timer] : sleepers) timer->cancel();
  _recovery.clear();
  _mainHealth.clear();
  _altHealth.clear();
  _cdnHealth.clear();
  _debug("HealthMonitor: stopped");
}

void OutboundHealthMonitor::_spawn(Task<void> work) {
  spawn::start(_executor, holding<void>(shared_from_this(), std::move(work)));
}

// ---- network pause and offline time

Task<bool> OutboundHealthMonitor::_pauseForNetwork() {
  bool v6 = true;
  if (_setup.hasUsableIpv6) {
    try {
      auto check = _setup.hasUsableIpv6();
      v6 = co_await std::move(check);
    } catch (const std::exception&) {
      v6 = true;
    }
  }
  bool online = true;
  if (_setup.isOnline) {
    try {
      auto check = _setup.isOnline(false);
      online = co_await std::move(check);
    } catch (const std::exception&) {
      online = true;
    }
  }
  if (!_running) co_return true;
  _ipv6Usable = v6;
  if (online) co_return false;
  _accountOffline(true);
  _debug("HealthMonitor: no usable network interface — probing paused");
  co_return true;
}

void OutboundHealthMonitor::_accountOffline(bool offline) {
  const SteadyTime now = _clock.steadyNow();
  if (_offlineSince) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *_offlineSince).count();
    if (seconds > 0) _telemetry.addOfflineSeconds(seconds);
  }
  if (offline && !_pauseNotedAt) {
    _pauseNotedAt = now;
    _log("monitor: local network offline → probing paused");
  } else if (!offline && _pauseNotedAt) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *_pauseNotedAt).count();
    _log("monitor: local network back after " + std::to_string(seconds) + "s → probing resumed");
    _pauseNotedAt.reset();
  }
  if (offline) {
    _offlineSince = now;
  } else {
    _offlineSince.reset();
  }
}

bool OutboundHealthMonitor::_skipV6(const std::string& tag) const {
  return !_ipv6Usable && _setup.isV6Tag && _setup.isV6Tag(tag);
}

Task<void> OutboundHealthMonitor::_sleep(Duration d) {
  auto timer = _clock.makeTimer(_executor);
  const std::uint64_t id = ++_nextSleeper;
  _sleepers[id] = timer.get();
  auto [ec] = co_await timer->asyncWait(d, kTuple);
  (void)ec;  // a cancelled pause ends like an expired one; the caller reads `running`
  _sleepers.erase(id);
}

// ---- probing

Task<ProbeOutcome> OutboundHealthMonitor::_probeOnce(Record health, ProbeOptions options) {
  const std::int64_t connectMs = options.timeoutMs.value_or(kDefaultConnectMs);
  const Duration limit = milliseconds(connectMs + (options.timeoutMs ? 200 : 2000));
  const SteadyTime start = _clock.steadyNow();
  std::optional<std::int64_t> delay;
  std::optional<std::string> localFault;
  try {
    auto call = _setup.control->probe(health->tag(), limit, connectMs, _checkUrl);
    delay = co_await std::move(call);
  } catch (const TimeoutError&) {
    delay.reset();  // the overall limit passed: a failure of the line
  } catch (const std::exception& e) {
    localFault = errors::describe(e);
  }
  // Read as the probe returns: a reachability check after a fast failure
  // must not turn it into a time-out.
  const Duration elapsed = _clock.steadyNow() - start;
  if (!_running) co_return ProbeOutcome{};
  if (localFault) {
    _debug("HealthMonitor: local Clash API error on probe (unobserved): " + *localFault);
    co_return ProbeOutcome{};
  }
  if (delay) {
    _lastProbeSuccessAt = _clock.steadyNow();
    if (_offlineSince) _accountOffline(false);
    if (options.record) health->recordEvent(HealthEventType::success);
    co_return ProbeOutcome{delay, true};
  }
  auto check = _offlineAfterFailure(start, options.trustRecent);
  const bool offline = co_await std::move(check);
  if (offline || !_running) co_return ProbeOutcome{};
  if (options.record) {
    health->recordEvent(elapsed > milliseconds(kTimeoutAboveMs) ? HealthEventType::timeout
                                                                : HealthEventType::handshakeFail);
  }
  co_return ProbeOutcome{std::nullopt, true};
}

Task<bool> OutboundHealthMonitor::_offlineAfterFailure(SteadyTime probeStart, bool trustRecent) {
  if (!_setup.isOnline) co_return false;
  const SteadyTime now = _clock.steadyNow();
  if (_lastProbeSuccessAt && *_lastProbeSuccessAt >= probeStart) co_return false;
  if (trustRecent && _lastProbeSuccessAt && now - *_lastProbeSuccessAt < kTrustSuccessFor) co_return false;
  bool online = _lastReachabilityOnline;
  const bool inFlight = _reachabilityCheckInFlight.valid() && !_reachabilityCheckInFlight.done();
  const bool fresh = _lastReachabilityCheckAt && now - *_lastReachabilityCheckAt < kThoroughSpacing;
  if (inFlight || !fresh) {
    if (!inFlight) {
      _reachabilityCheckInFlight =
          SharedTask<bool>::start(_executor, holding<bool>(shared_from_this(), _thoroughCheck()));
    }
    auto wait = _reachabilityCheckInFlight.wait();
    online = co_await std::move(wait);
  }
  if (!_running) co_return false;
  _accountOffline(!online);
  if (!online) _lastProbeSuccessAt.reset();
  co_return !online;
}

Task<bool> OutboundHealthMonitor::_thoroughCheck() {
  bool online = true;
  try {
    auto check = _setup.isOnline(true);
    online = co_await std::move(check);
  } catch (const std::exception&) {
    online = true;
  }
  _lastReachabilityOnline = online;
  _lastReachabilityCheckAt = _clock.steadyNow();
  co_return online;
}

Task<std::vector<ProbeOutcome>> OutboundHealthMonitor::_probeEach(std::vector<Record> records, ProbeOptions options,
                                                                  std::function<bool(const std::string&)> recordWhen) {
  struct Join {
    std::vector<ProbeOutcome> outcomes;
    std::size_t left = 0;
    OneShotWaiter waiter;
  };
  if (records.empty()) co_return std::vector<ProbeOutcome>{};
  auto join = std::make_shared<Join>();
  join->outcomes.resize(records.size());
  join->left = records.size();
  auto self = shared_from_this();
  for (std::size_t i = 0; i < records.size(); ++i) {
    ProbeOptions own = options;
    if (recordWhen) own.record = recordWhen(records[i]->tag());
    spawn::start(_executor, spawn::invoke([self, join, i, record = records[i], own]() -> Task<void> {
                   try {
                     auto probe = self->_probeOnce(record, own);
                     join->outcomes[i] = co_await std::move(probe);
                   } catch (const std::exception&) {
                     join->outcomes[i] = ProbeOutcome{};
                   }
                   if (--join->left == 0) join->waiter.wake();
                 }));
  }
  co_await join->waiter.wait(_executor, asio::use_awaitable);
  co_return join->outcomes;
}

Task<std::optional<OutboundHealthMonitor::Round>> OutboundHealthMonitor::_probeAll(
    std::vector<std::string> tags, std::string label, std::function<bool(const std::string&)> recordWhen) {
  std::vector<std::string> skipped;
  std::vector<Record> probed;
  for (const std::string& tag : tags) {
    Record record = _mainOrAlt(tag);
    if (!record) continue;
    if (_skipV6(tag)) {
      skipped.push_back(tag);
    } else {
      probed.push_back(record);
    }
  }
  auto run = _probeEach(probed, ProbeOptions{true, kGroupConnectMs, false}, std::move(recordWhen));
  const std::vector<ProbeOutcome> outcomes = co_await std::move(run);
  if (!label.empty() && _running) {
    std::vector<std::string> items;
    for (const std::string& tag : skipped) items.push_back(tag + "=skipped");
    for (std::size_t i = 0; i < probed.size(); ++i) {
      const ProbeOutcome& o = outcomes[i];
      const std::string& tag = probed[i]->tag();
      if (!o.observed) {
        items.push_back(tag + "=unobserved");
      } else if (o.delay) {
        items.push_back(tag + "=" + std::to_string(*o.delay) + "ms");
      } else {
        items.push_back(tag + "=down");
      }
    }
    _log("monitor: check (" + label + "): " + fmt::format("{}", fmt::join(items, ", ")));
  }
  for (const ProbeOutcome& o : outcomes) {
    if (!o.observed) co_return std::nullopt;
  }
  Round round;
  for (const std::string& tag : skipped) round.emplace_back(tag, std::nullopt);
  for (std::size_t i = 0; i < probed.size(); ++i) round.emplace_back(probed[i]->tag(), outcomes[i].delay);
  co_return round;
}

// ---- following and steering the core

Task<void> OutboundHealthMonitor::_syncActiveTag() {
  auto fetch = core_control::fetchActiveOutboundTag(*_setup.control, _clock);
  const std::optional<std::string> tag = co_await std::move(fetch);
  if (!_running || !tag) co_return;
  const bool inPool = _onCdn ? _cdnRecord(*tag) != nullptr : (_tempAuto ? _mainOrAlt(*tag) != nullptr : _isMain(*tag));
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
  auto pause = _pauseForNetwork();
  if (co_await std::move(pause)) co_return;
  auto sync = _syncActiveTag();
  co_await std::move(sync);
  if (!_running) co_return;
  if (_onCdn) {
    auto tick = _cdnTick();
    co_await std::move(tick);
    co_return;
  }
  Record health = _mainOrAlt(_activeTag);
  if (!health) co_return;
  if (_skipV6(_activeTag)) {
    _spawn(_evaluateAndOverride());
    _startFallbackCheck("active line needs IPv6");
    co_return;
  }
  health->checkExpiry();
  if (health->isBlacklisted()) {
    _startFallbackCheck("active blacklisted");
    co_return;
  }
  auto probe = _probeOnce(health, ProbeOptions{});
  const ProbeOutcome outcome = co_await std::move(probe);
  if (!_running) co_return;
  if (!_onCdn) {
    _noteRecovery(health->tag(), answered(outcome.delay));
    auto leave = _maybeLeaveTempAuto();
    co_await std::move(leave);
    if (!_running) co_return;
  }
  if (outcome.observed && !outcome.delay) _startFallbackCheck("active probe failed");
}

// ---- the evaluation

Task<void> OutboundHealthMonitor::_evaluateAndOverride() {
  if (!_running || _evaluating || _onCdn) co_return;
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
  auto pause = _pauseForNetwork();
  if (co_await std::move(pause) || !_running) co_return;
  auto sync = _syncActiveTag();
  co_await std::move(sync);
  if (!_running || _onCdn) co_return;

  std::map<std::string, std::int64_t> delays;
  try {
    auto fetch = _setup.control->recentDelays(_setup.mainTags);
    const auto recent = co_await std::move(fetch);
    for (const auto& [tag, ms] : recent) delays.emplace(tag, ms);
  } catch (const std::exception& e) {
    delays.clear();
    _debug("HealthMonitor: _fetchAllDelays error: " + errors::describe(e));
  }
  if (!_running || _onCdn) co_return;

  std::vector<Record> probed;
  for (const auto& [tag, health] : _mainHealth) {
    health->checkExpiry();
    if (tag == _activeTag || health->isBlacklisted()) continue;
    if (_skipV6(tag)) {
      delays.erase(tag);
      continue;
    }
    probed.push_back(health);
  }
  if (_skipV6(_activeTag)) delays.erase(_activeTag);

  auto run = _probeEach(probed, ProbeOptions{true, std::nullopt, true});
  const std::vector<ProbeOutcome> outcomes = co_await std::move(run);
  if (!_running) co_return;
  for (std::size_t i = 0; i < probed.size(); ++i) {
    const std::string& tag = probed[i]->tag();
    if (outcomes[i].delay) {
      delays.emplace(tag, *outcomes[i].delay);  // the observatory's value wins
    } else {
      delays.erase(tag);
    }
    if (_canSwitch) _noteRecovery(tag, answered(outcomes[i].delay));
  }
  if (delays.empty()) co_return;

  auto scored = [&](const std::string& tag, const Record& health) {
    outbound_health_monitor::ScoredLine line{tag, std::nullopt, health->failureRate(), health->isBlacklisted(),
                                             _recovery.isUnstable(tag)};
    if (auto it = delays.find(tag); it != delays.end()) line.delayMs = it->second;
    return line;
  };
  std::vector<outbound_health_monitor::ScoredLine> lines;
  std::optional<outbound_health_monitor::ScoredLine> active;
  for (const auto& [tag, health] : _mainHealth) {
    if (delays.count(tag) != 0) lines.push_back(scored(tag, health));
    if (tag == _activeTag) active = scored(tag, health);
  }
  const auto best = outbound_health_monitor::bestLine(lines, _activeTag);
  if (_onCdn) co_return;
  const auto decision =
      outbound_health_monitor::decideSwitch(_canSwitch, best, _activeTag, active, _lastSwitchAt, _clock.steadyNow());
  if (decision.verdict == outbound_health_monitor::SwitchVerdict::fallback) {
    _startFallbackCheck("scoring: active line looks unusable", false);
    co_return;
  }
  if (decision.verdict != outbound_health_monitor::SwitchVerdict::switchTo) co_return;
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
  if (!took || !_running || _onCdn) co_return;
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
  if (_mainHealth.empty() || _onCdn) return;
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
  if (_onCdn || _fallbackBusy) co_return;
  _fallbackBusy = true;
  try {
    auto pause = _pauseForNetwork();
    if (!co_await std::move(pause) && _running) {
      std::optional<std::string> line;
      if (startup) {
        auto check = _crossCheckAtStartup(label);
        line = co_await std::move(check);
      } else {
        auto check = _crossCheck(label, record);
        line = co_await std::move(check);
      }
      if (_running && !_onCdn && line) {
        auto enter = _enterCdn(*line, startup ? "startup" : "midSession", label);
        co_await std::move(enter);
      }
    }
  } catch (const std::exception& e) {
    _debug("HealthMonitor: fallback check error: " + errors::describe(e));
  }
  _fallbackBusy = false;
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
      _executor, holding<std::optional<Round>>(self, _probeDirect(label + ", round 1", true, false)));
  {
    auto wait = round1.wait();
    auto limit = _sleep(kStartupRoundLimit);
    co_await (std::move(wait) || std::move(limit));
  }
  if (!_running) co_return std::nullopt;
  if (round1.done()) {
    auto wait = round1.wait();
    const std::optional<Round> result = co_await std::move(wait);
    if (!_running || !result) co_return std::nullopt;
    if (anyMainUp(*result)) {
      auto use = _useDirect(*result, label);
      co_await std::move(use);
      co_return std::nullopt;
    }
  }
  auto round2 = SharedTask<std::optional<Round>>::start(
      _executor, holding<std::optional<Round>>(self, _probeDirect(label + ", round 2", true, true)));
  auto cdn = SharedTask<cdn_probe_run::Pick>::start(_executor, holding<cdn_probe_run::Pick>(self, _probeCdnLines()));
  {
    auto wait = round1.wait();
    const std::optional<Round> result = co_await std::move(wait);
    if (!_running || !result) co_return std::nullopt;
    if (anyMainUp(*result)) {
      auto use = _useDirect(*result, label);
      co_await std::move(use);
      co_return std::nullopt;
    }
  }
  {
    auto wait = round2.wait();
    const std::optional<Round> result = co_await std::move(wait);
    if (!_running || !result) co_return std::nullopt;
    if (anyAnswered(*result)) {
      auto use = _useDirect(*result, label);
      co_await std::move(use);
      co_return std::nullopt;
    }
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
      auto pause = _sleep(kRoundPause);
      co_await std::move(pause);
      if (!_running) co_return std::nullopt;
      auto network = _pauseForNetwork();
      if (co_await std::move(network)) co_return std::nullopt;
    }
    auto round = _probeDirect(label + ", round " + std::to_string(n), n == 1 && record, true);
    const std::optional<Round> result = co_await std::move(round);
    if (!_running || _onCdn || !result) co_return std::nullopt;
    if (anyAnswered(*result)) {
      auto use = _useDirect(*result, label);
      co_await std::move(use);
      co_return std::nullopt;
    }
  }
  auto probe = _probeCdnLines();
  const cdn_probe_run::Pick pick = co_await std::move(probe);
  if (!_running) co_return std::nullopt;
  if (pick.allDown) _allLinesDown();
  co_return pick.line;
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
  auto run = _probeAll(tags, label, recordWhen);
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
  if (!_running || _onCdn) co_return;
  const auto* active = findIn(result, _activeTag);
  if (active == nullptr || active->has_value()) co_return;
  const bool locked = !_canSwitch;
  if (locked && !_tempAuto) {
    for (const auto& [tag, delay] : result) {
      // The core's balancer moves among the locked protocol's own lines.
      if (delay && _isMain(tag)) co_return;
    }
  }
  const std::optional<std::string> line = _pickDirect(result, false);
  if (!line) co_return;
  _recovery.broke(_activeTag);
  if (locked && !_altHealth.empty() && !_tempAuto) {
    for (const auto& [tag, health] : _mainHealth) _recovery.broke(tag);
    _log("monitor: locked protocol down (" + label + ") → temporary auto, using " + *line);
  } else {
    _log("monitor: switch " + _activeTag + " → " + *line + " (active line down, " + label + ")");
  }
  auto switching = _switchDirect(*line);
  if (!co_await std::move(switching) || !_running) co_return;
  if (locked && !_altHealth.empty()) _setTempAuto(true);
}

Task<bool> OutboundHealthMonitor::_switchDirect(std::string line) {
  if (Record health = _mainOrAlt(line)) health->reset();
  auto select = _switchSelector(line);
  if (!co_await std::move(select) || !_running) co_return false;
  _telemetry.recordMonitorSwitch();
  _lastSwitchAt = _clock.steadyNow();
  _activeTag = line;
  co_return true;
}

std::optional<std::string> OutboundHealthMonitor::_pickDirect(const Round& result, bool preferStable) const {
  std::vector<outbound_health_monitor::DirectCandidate> candidates;
  auto add = [&](const Records& records, bool alt) {
    for (const auto& [tag, health] : records) {
      const auto* delay = findIn(result, tag);
      if (delay == nullptr || !delay->has_value()) continue;
      candidates.push_back({tag, **delay, alt, _recovery.isUnstable(tag), _recovery.level(tag)});
    }
  };
  add(_mainHealth, false);
  add(_altHealth, true);
  return outbound_health_monitor::pickDirect(candidates, preferStable);
}

Task<cdn_probe_run::Pick> OutboundHealthMonitor::_probeCdnLines() {
  if (_cdnAllDownAt && _clock.steadyNow() - *_cdnAllDownAt < kCdnCoolDown) co_return cdn_probe_run::Pick{};
  std::vector<std::string> candidates;
  for (const auto& [tag, health] : _cdnHealth) {
    if (!_skipV6(tag)) candidates.push_back(tag);
  }
  if (candidates.empty()) co_return cdn_probe_run::Pick{};
  std::map<std::string, Record> records;
  for (const std::string& tag : candidates) records.emplace(tag, _cdnRecord(tag));
  cdn_probe_run::Probe probe = [self = shared_from_this(), records](const std::string& tag) {
    return holding<ProbeOutcome>(self, self->_probeOnce(records.at(tag), ProbeOptions{true, kGroupConnectMs, false}));
  };
  auto run = cdn_probe_run::run(_executor, _clock, std::move(candidates), std::move(probe));
  cdn_probe_run::Pick pick = co_await std::move(run);
  if (!_running) co_return cdn_probe_run::Pick{};
  if (pick.line) _cdnAllDownAt.reset();
  co_return pick;
}

void OutboundHealthMonitor::_allLinesDown() {
  _cdnAllDownAt = _clock.steadyNow();
  _log("monitor: direct and CDN lines all down");
  if (_setup.onAllLinesDown) _setup.onAllLinesDown();
}

Task<void> OutboundHealthMonitor::_enterCdn(std::string line, std::string kind, std::string label) {
  _debug("HealthMonitor: direct lines all down (" + label + ") → CDN fallback " + line);
  _log("monitor: direct lines down (" + label + ") → CDN " + line);
  auto select = _switchSelector(line);
  if (!co_await std::move(select) || !_running || _onCdn) co_return;
  _telemetry.recordMonitorSwitch();
  _telemetry.recordCdnSwitch(kind);
  const SteadyTime now = _clock.steadyNow();
  _lastSwitchAt = now;
  _activeTag = line;
  _cdnLineFailures = 0;
  _onCdn = true;
  _cdnSince = now;
  ++_cdnStint;
  for (const auto& [tag, health] : _mainHealth) _recovery.broke(tag);
  for (const auto& [tag, health] : _altHealth) _recovery.broke(tag);
  _setTempAuto(false);
  _flapLevel = outbound_health_monitor::bumpFlapLevel(_flapLevel, _cdnLeftAt, now);
  _recheckCount = 0;
  _scheduleRecheck();
  if (_setup.onCdnChanged) _setup.onCdnChanged(true);
}

// ---- on CDN: recheck, return and leaving

void OutboundHealthMonitor::_scheduleRecheck() {
  const std::uint64_t stint = _cdnStint;
  std::weak_ptr<OutboundHealthMonitor> weak = weak_from_this();
  _recheckTimer.once(outbound_health_monitor::nextRecheckDelay(_flapLevel, _recheckCount), [this, weak, stint] {
    if (auto self = weak.lock()) _spawn(_recheckFired(stint));
  });
}

Task<void> OutboundHealthMonitor::_recheckFired(std::uint64_t stint) {
  auto recheck = _recheckDirect();
  co_await std::move(recheck);
  // A recheck that outlived its stint on CDN leaves the next stint's schedule alone.
  if (!_running || !_onCdn || stint != _cdnStint) co_return;
  ++_recheckCount;
  _scheduleRecheck();
}

Task<void> OutboundHealthMonitor::_recheckDirect() {
  if (!_running || !_onCdn || _recheckBusy) co_return;
  _recheckBusy = true;
  try {
    auto pause = _pauseForNetwork();
    if (!co_await std::move(pause) && _running) {
      auto back = _returnFromCdn(false);
      co_await std::move(back);
    }
  } catch (const std::exception& e) {
    _debug("HealthMonitor: direct recheck error: " + errors::describe(e));
  }
  _recheckBusy = false;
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
      auto wait = _sleep(pause);
      co_await std::move(wait);
      if (!_running || !_onCdn) co_return false;
      auto network = _pauseForNetwork();
      if (co_await std::move(network)) co_return false;
    }
    const std::string label =
        (lineDown ? "CDN line down, " : "recheck, ") + std::to_string(n) + "/" + std::to_string(rounds);
    auto recordWhen = [this, n](const std::string& tag) { return n <= 2 && _countsWhenProbed(tag); };
    auto round = _probeAll(lines, label, recordWhen);
    const std::optional<Round> result = co_await std::move(round);
    if (!_running || !_onCdn || !result) co_return false;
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
  for (const std::string& tag : lines) _recovery.confirmed(tag);  // answered in every round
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
  const bool tempAutoFollows = !_canSwitch && !_altHealth.empty() && (_isAlt(*line) || _recovery.isUnstable(*line));
  _log("monitor: direct line back (" + *line + ") → leave CDN" + (tempAutoFollows ? ", temporary auto" : ""));
  _resetDirectRecords();
  auto select = _switchSelector(_canSwitch || tempAutoFollows ? *line : std::string());
  if (!co_await std::move(select) || !_running || !_onCdn) co_return false;
  _telemetry.recordMonitorSwitch();
  _telemetry.recordCdnReturn();
  const SteadyTime now = _clock.steadyNow();
  _lastSwitchAt = now;
  _activeTag = *line;
  _accountCdnTime();
  _onCdn = false;
  _cdnSince.reset();
  _cdnLeftAt = now;
  _recheckTimer.cancel();
  if (_setup.onCdnChanged) _setup.onCdnChanged(false);
  if (!_running) co_return true;  // the callback may stop the monitor
  if (tempAutoFollows) {
    _setTempAuto(true);
  } else if (!_canSwitch) {
    for (const auto& [tag, health] : _mainHealth) _recovery.settle(tag);
  }
  co_return true;
}

void OutboundHealthMonitor::_accountCdnTime() {
  const SteadyTime now = _clock.steadyNow();
  if (_cdnSince) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *_cdnSince).count();
    if (seconds > 0) _telemetry.addOnCdnSeconds(seconds);
  }
  if (_onCdn) {
    _cdnSince = now;
  } else {
    _cdnSince.reset();
  }
}

Task<void> OutboundHealthMonitor::_cdnTick() {
  _accountCdnTime();
  Record health = _cdnRecord(_activeTag);
  if (!health || _cdnProbeBusy) co_return;
  _cdnProbeBusy = true;
  const std::string tag = _activeTag;
  const int probes = _cdnLineFailures >= 2 ? 1 : 2;
  for (int i = 0; i < probes; ++i) {
    auto probe = _probeOnce(health, ProbeOptions{true, kGroupConnectMs, false});
    const ProbeOutcome outcome = co_await std::move(probe);
    if (!_running || !outcome.observed) break;
    if (!_onCdn || _activeTag != tag) break;
    if (outcome.delay) {
      _cdnLineFailures = 0;
      break;
    }
    ++_cdnLineFailures;
  }
  _cdnProbeBusy = false;
  if (_running && _onCdn && _cdnLineFailures >= 2) _spawn(_recoverOnCdn());
}

Task<void> OutboundHealthMonitor::_recoverOnCdn() {
  if (!_running || !_onCdn || _fallbackBusy) co_return;
  _fallbackBusy = true;
  try {
    auto pause = _pauseForNetwork();
    if (!co_await std::move(pause) && _running) {
      auto back = _returnFromCdn(true);
      const bool left = co_await std::move(back);
      if (!left && _running && _onCdn) {
        auto probe = _probeCdnLines();
        const cdn_probe_run::Pick pick = co_await std::move(probe);
        if (_running && _onCdn) {
          if (pick.allDown) _allLinesDown();
          if (pick.line && *pick.line != _activeTag) {
            _log("monitor: CDN line " + _activeTag + " down → " + *pick.line);
            auto select = _switchSelector(*pick.line);
            if (co_await std::move(select) && _running && _onCdn) {
              _telemetry.recordMonitorSwitch();
              _telemetry.recordCdnSwitch("cdnLineFailed");
              _activeTag = *pick.line;
              _cdnLineFailures = 0;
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
  if (_tempAuto == on) return;
  _tempAuto = on;
  _tempAutoTimer.cancel();
  if (on) {
    std::weak_ptr<OutboundHealthMonitor> weak = weak_from_this();
    _tempAutoTimer.every(kTickEvery, [this, weak] {
      if (auto self = weak.lock()) _spawn(_recoveryTick());
    });
  }
  if (_setup.onTempAutoChanged) _setup.onTempAutoChanged(on);
}

Task<void> OutboundHealthMonitor::_recoveryTick() {
  if (!_running || !_tempAuto || _onCdn || _recoveryTickBusy) co_return;
  _recoveryTickBusy = true;
  std::vector<Record> watched;
  auto watch = [&](const Records& records) {
    for (const auto& [tag, health] : records) {
      if (tag != _activeTag && _recovery.isUnstable(tag)) watched.push_back(health);
    }
  };
  watch(_mainHealth);
  watch(_altHealth);
  auto pause = _pauseForNetwork();
  if (co_await std::move(pause)) {
    if (_running) {
      for (const Record& health : watched) _noteRecovery(health->tag(), false);
    }
    _recoveryTickBusy = false;
    co_return;
  }
  std::vector<Record> probed;
  for (const Record& health : watched) {
    if (!_skipV6(health->tag())) probed.push_back(health);
  }
  auto run = _probeEach(probed, ProbeOptions{false, kGroupConnectMs, false});
  const std::vector<ProbeOutcome> outcomes = co_await std::move(run);
  if (_running && _tempAuto) {
    std::size_t next = 0;
    for (const Record& health : watched) {
      bool good = false;
      if (next < probed.size() && probed[next] == health) good = answered(outcomes[next++].delay);
      _noteRecovery(health->tag(), good);
    }
  }
  auto leave = _maybeLeaveTempAuto();
  co_await std::move(leave);
  _recoveryTickBusy = false;
}

Task<void> OutboundHealthMonitor::_maybeLeaveTempAuto() {
  if (!_running || !_tempAuto || _onCdn || _fallbackBusy) co_return;
  std::optional<std::string> line;
  for (const auto& [tag, health] : _mainHealth) {
    if (!_recovery.isUnstable(tag)) {
      line = tag;
      break;
    }
  }
  if (!line) co_return;
  _fallbackBusy = true;
  _log("monitor: locked protocol is stable again (" + *line + ") → end temporary auto");
  _resetDirectRecords();
  auto select = _switchSelector("");
  const bool took = co_await std::move(select);
  _fallbackBusy = false;
  if (!took || !_running || !_tempAuto || _onCdn) co_return;
  if (_activeTag != *line) _telemetry.recordMonitorSwitch();
  _lastSwitchAt = _clock.steadyNow();
  _activeTag = *line;
  for (const auto& [tag, health] : _mainHealth) _recovery.settle(tag);
  _setTempAuto(false);
}

void OutboundHealthMonitor::_noteRecovery(const std::string& tag, bool ok) {
  if (auto line = outbound_health_monitor::noteRecovery(_recovery, tag, ok)) _log(*line);
}

// ---- records

namespace {

std::shared_ptr<OutboundHealth> find(
    const std::vector<std::pair<std::string, std::shared_ptr<OutboundHealth>>>& records, const std::string& tag) {
  for (const auto& [t, health] : records) {
    if (t == tag) return health;
  }
  return nullptr;
}

}  // namespace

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
