/*
 * Manages a stint on a CDN line: books its time, watches the active line and looks for a way back
 * to the direct lines. enter() opens a numbered stint and arms the recheck timer; leave() and
 * stop() close it. Repeated failures seen by tick() start a recovery, which tries the direct lines
 * first and the other CDN lines second, while the timer runs slower, stricter rechecks. Coroutines
 * test the shared state again after waiting, because the stint or the active line may have
 * changed, and busy flags keep passes from overlapping.
 */
#include "app/features/vpn/health/cdn_stint.h"

#include <map>
#include <utility>
#include <vector>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"
#include "app/core/utils/ui_log.h"
#include "app/features/vpn/health/line_decisions.h"

namespace talpex {

CdnStint::CdnStint(Clock& clock, Executor executor, NodeTelemetry& telemetry, WatchedLines& lines,
                   LineRecovery& recovery, std::shared_ptr<LineProber> prober, Steering steering)
    : _clock(clock),
      _executor(executor),
      _telemetry(telemetry),
      _lines(lines),
      _recovery(recovery),
      _prober(std::move(prober)),
      _steering(std::move(steering)),
      _recheckTimer(clock, std::move(executor)) {}

// ---- entering, leaving, time on CDN

void CdnStint::enter() {
  const SteadyTime now = _clock.steadyNow();
  _lineFailures = 0;
  _on = true;
  _since = now;
  ++_number;
  // Works from the previous level and the time of the last leave(), and has to precede
  // _scheduleRecheck(), which derives its delay from the level and the recheck count.
  _flapLevel = line_decisions::bumpFlapLevel(_flapLevel, _leftAt, now);
  _recheckCount = 0;
  _scheduleRecheck();
}

void CdnStint::leave() {
  // Has to come before _since is cleared, or the last stretch on CDN would not be booked.
  _accountTime();
  _on = false;
  _since.reset();
  _leftAt = _clock.steadyNow();
  _recheckTimer.cancel();
}

// Unlike leave(), this does not set _leftAt, so the next enter() does not take the stop for a
// return to the direct lines.
void CdnStint::stop() {
  _recheckTimer.cancel();
  _accountTime();
  _on = false;
  _since.reset();
}

void CdnStint::_accountTime() {
  const SteadyTime now = _clock.steadyNow();
  if (_since) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *_since).count();
    if (seconds > 0) _telemetry.addOnCdnSeconds(seconds);
  }
  if (_on) {
    // Restarting the interval here keeps the next call from booking the same seconds again.
    _since = now;
  } else {
    _since.reset();
  }
}

// ---- the on-CDN tick and the recovery from a failed CDN line

Task<void> CdnStint::tick() {
  _accountTime();
  const WatchedLines::Record health = _lines.cdnLine(_lines.active);
  if (!health || _probeBusy) co_return;
  _probeBusy = true;
  const std::string tag = _lines.active;
  // Starting from no failures, two failed probes in one tick reach the threshold of 2. Once there,
  // one probe per tick is enough to see whether the line is still down.
  const int probes = _lineFailures >= 2 ? 1 : 2;
  for (int i = 0; i < probes; ++i) {
    auto probe = _prober->probeOnce(health, LineProber::Options{true, LineProber::kGroupConnectMs, false});
    const ProbeOutcome outcome = co_await std::move(probe);
    // An unobserved outcome says nothing about the line, so it neither raises nor clears the
    // failure count.
    if (!_lines.running || !outcome.observed) break;
    // The outcome belongs to the line in tag; after a switch it must not be charged to the new
    // one.
    if (!_on || _lines.active != tag) break;
    if (outcome.delay) {
      _lineFailures = 0;
      break;
    }
    ++_lineFailures;
  }
  _probeBusy = false;
  if (_lines.running && _on && _lineFailures >= 2) _steering.spawn(_recover());
}

// Holds fallbackBusy throughout, which also keeps a timed recheck from leaving CDN at the same
// time. Other CDN lines are probed only if the return to the direct lines did not succeed.
Task<void> CdnStint::_recover() {
  if (!_lines.running || !_on || _lines.fallbackBusy) co_return;
  _lines.fallbackBusy = true;
  try {
    auto pause = _prober->pauseForNetwork();
    if (!co_await std::move(pause) && _lines.running) {
      auto back = _returnToDirect(true);
      const bool left = co_await std::move(back);
      if (!left && _lines.running && _on) {
        auto probe = probeLines();
        const cdn_probe_run::Pick pick = co_await std::move(probe);
        if (_lines.running && _on) {
          if (pick.allDown) allLinesDown();
          if (pick.line && *pick.line != _lines.active) {
            auto move = _steering.switchLine(*pick.line);
            // Cleared only after a successful switch; otherwise the count stays at the threshold
            // and the next tick can start another recovery unless its probe is answered.
            if (co_await std::move(move)) _lineFailures = 0;
          }
        }
      }
    }
  } catch (const std::exception& e) {
    _steering.debug("HealthMonitor: CDN recover error: " + errors::describe(e));
  }
  _lines.fallbackBusy = false;
}

// ---- the CDN probe

Task<cdn_probe_run::Pick> CdnStint::probeLines() {
  // The empty pick has allDown false, so a call during the cool-down neither reports the outage
  // again nor extends the cool-down.
  if (_coolingDown()) co_return cdn_probe_run::Pick{};
  std::vector<std::string> candidates;
  for (const auto& [tag, health] : _lines.cdn) {
    if (!_prober->skipV6(tag)) candidates.push_back(tag);
  }
  if (candidates.empty()) co_return cdn_probe_run::Pick{};
  std::map<std::string, WatchedLines::Record> records;
  for (const std::string& tag : candidates) records.emplace(tag, _lines.cdnLine(tag));
  // Probes may outlast the pick, so the callable owns its copy of the records and a share of the
  // prober instead of reading _lines later.
  cdn_probe_run::Probe probe = [prober = _prober, records](const std::string& tag) {
    return spawn::holding<ProbeOutcome>(
        prober, prober->probeOnce(records.at(tag), LineProber::Options{true, LineProber::kGroupConnectMs, false}));
  };
  auto run = cdn_probe_run::run(_executor, _clock, std::move(candidates), std::move(probe));
  cdn_probe_run::Pick pick = co_await std::move(run);
  if (!_lines.running) co_return cdn_probe_run::Pick{};
  if (pick.line) _allDownAt.reset();
  co_return pick;
}

void CdnStint::allLinesDown() {
  _allDownAt = _clock.steadyNow();
  UiLog::log("monitor: direct and CDN lines all down");
  if (_steering.onAllLinesDown) _steering.onAllLinesDown();
}

bool CdnStint::_coolingDown() const { return _allDownAt && _clock.steadyNow() - *_allDownAt < kCoolDown; }

// ---- the rechecks and the return to the direct lines

void CdnStint::_scheduleRecheck() {
  // The number ties the timer to this stint, as _on alone could not tell it from a later one.
  const std::uint64_t stint = _number;
  _recheckTimer.once(line_decisions::nextRecheckDelay(_flapLevel, _recheckCount),
                     [this, stint] { _steering.spawn(_recheckFired(stint)); });
}

Task<void> CdnStint::_recheckFired(std::uint64_t stint) {
  auto recheck = _recheck();
  co_await std::move(recheck);
  // A recheck that outlived its stint on CDN leaves the next stint's schedule alone.
  if (!_lines.running || !_on || stint != _number) co_return;
  // Rearmed only after the recheck has ended, so the delay runs from its end and the count selects
  // the next delay.
  ++_recheckCount;
  _scheduleRecheck();
}

Task<void> CdnStint::_recheck() {
  if (!_lines.running || !_on || _recheckBusy) co_return;
  _recheckBusy = true;
  try {
    auto pause = _prober->pauseForNetwork();
    if (!co_await std::move(pause) && _lines.running) {
      auto back = _returnToDirect(false);
      co_await std::move(back);
    }
  } catch (const std::exception& e) {
    _steering.debug("HealthMonitor: direct recheck error: " + errors::describe(e));
  }
  _recheckBusy = false;
}

// Narrows the direct lines round by round, so a line survives only by answering every time. If A
// and B answer the first round and only A the second, the third probes A alone. A failed CDN line
// asks for 2 rounds, a routine recheck for 4. An empty round, a missing result or an ended stint
// gives false; otherwise the last round goes to the leave step, whose answer is returned.
Task<bool> CdnStint::_returnToDirect(bool lineDown) {
  const int rounds = lineDown ? 2 : 4;
  const Duration pause = lineDown ? kLineDownRoundPause : kRecheckRoundPause;
  std::vector<std::string> lines = _lines.directTags();
  Round last;
  for (int n = 1; n <= rounds; ++n) {
    if (n > 1) {
      auto wait = _prober->sleep(pause);
      co_await std::move(wait);
      if (!_lines.running || !_on) co_return false;
      auto network = _prober->pauseForNetwork();
      if (co_await std::move(network)) co_return false;
    }
    const std::string label =
        (lineDown ? "CDN line down, " : "recheck, ") + std::to_string(n) + "/" + std::to_string(rounds);
    // Only the first two rounds may be recorded, so rounds 3 and 4 of a recheck add nothing to a
    // line's record.
    auto recordWhen = [this, n](const std::string& tag) { return n <= 2 && _lines.countsWhenProbed(tag); };
    auto round = _prober->probeRound(_lines.directRecords(lines), label, recordWhen);
    const std::optional<Round> result = co_await std::move(round);
    if (!_lines.running || !_on || !result) co_return false;
    lines.clear();
    for (const auto& [tag, delay] : *result) {
      if (delay) lines.push_back(tag);
    }
    if (lines.empty()) co_return false;
    last = *result;
  }
  // Here _recover() already holds fallbackBusy, so testing it would always refuse. The recheck
  // path below does not hold it and has to claim it first.
  if (lineDown) {
    auto leave = _steering.leave(last);
    co_return co_await std::move(leave);
  }
  if (_lines.fallbackBusy) co_return false;
  _lines.fallbackBusy = true;
  for (const std::string& tag : lines) _recovery.confirmed(tag);  // answered in every round
  bool left = false;
  try {
    auto leave = _steering.leave(last);
    left = co_await std::move(leave);
  } catch (...) {
    // Released before rethrowing, since a flag left set would block later recoveries and returns.
    _lines.fallbackBusy = false;
    throw;
  }
  _lines.fallbackBusy = false;
  co_return left;
}

}  // namespace talpex
