/*
 * Probes lines through the core's control and sorts the results into answered, down and
 * unobserved, writing to a line's record only when asked. probeRound leaves out IPv6 lines without
 * a usable path and hands the rest to probeEach, which runs one probeOnce per record side by side.
 * A failed probe asks _offlineAfterFailure whether the local network is at fault before the line
 * is blamed. The probes share the last success time, one reachability check and the offline clock.
 * The prober must be owned by a shared_ptr, because shared_from_this is used.
 */
#include "app/features/vpn/health/line_prober.h"

#include <chrono>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/one_shot_waiter.h"
#include "app/core/runtime/spawn.h"
#include "app/core/utils/ui_log.h"

namespace talpex {

namespace {

using std::chrono::milliseconds;

}  // namespace

std::shared_ptr<LineProber> LineProber::create(Setup setup, Executor executor, Clock& clock, NodeTelemetry& telemetry,
                                               DebugSink debug) {
  return std::make_shared<LineProber>(Passkey{}, std::move(setup), std::move(executor), clock, telemetry,
                                      std::move(debug));
}

LineProber::LineProber(Passkey, Setup setup, Executor executor, Clock& clock, NodeTelemetry& telemetry, DebugSink debug)
    : _setup(std::move(setup)),
      _executor(std::move(executor)),
      _clock(clock),
      _telemetry(telemetry),
      _debugSink(std::move(debug)) {
  if (_setup.control == nullptr) throw StateError("line prober without core control");
}

void LineProber::stop() {
  if (_stopped) return;
  _stopped = true;
  // Books the offline time still open, so that it reaches the telemetry before the prober goes
  // quiet.
  _accountOffline(false);
  // The map is moved out first, so that a sleep ending during the loop erases its id from the
  // member and not from the map being walked.
  auto sleepers = std::move(_sleepers);
  _sleepers.clear();
  for (auto& [id, timer] : sleepers) timer->cancel();
}

// ---- network pause and offline time

Task<bool> LineProber::pauseForNetwork() {
  // Both answers start as yes, so a missing callback has the same effect as one that throws:
  // probing goes on.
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
  // A stopped prober answers as if paused, which makes the caller give up, and leaves its state
  // untouched.
  if (_stopped) co_return true;
  _ipv6Usable = v6;
  // An open offline span is not closed here; a successful probe or a later reachability check does
  // that.
  if (online) co_return false;
  _accountOffline(true);
  _debug("HealthMonitor: no usable network interface — probing paused");
  co_return true;
}

// Keeps two times: _offlineSince moves up with each offline call, so the telemetry gets the outage
// in pieces, while _pauseNotedAt stays at its start for the log. Offline at 0 s and again at 30 s,
// then back at 45 s, adds 30 and 15 seconds and logs 45.
void LineProber::_accountOffline(bool offline) {
  const SteadyTime now = _clock.steadyNow();
  if (_offlineSince) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *_offlineSince).count();
    if (seconds > 0) _telemetry.addOfflineSeconds(seconds);
  }
  if (offline && !_pauseNotedAt) {
    _pauseNotedAt = now;
    UiLog::log("monitor: local network offline → probing paused");
  } else if (!offline && _pauseNotedAt) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *_pauseNotedAt).count();
    UiLog::log("monitor: local network back after " + std::to_string(seconds) + "s → probing resumed");
    _pauseNotedAt.reset();
  }
  if (offline) {
    _offlineSince = now;
  } else {
    _offlineSince.reset();
  }
}

bool LineProber::skipV6(const std::string& tag) const { return !_ipv6Usable && _setup.isV6Tag && _setup.isV6Tag(tag); }

Task<void> LineProber::sleep(Duration d) {
  auto timer = _clock.makeTimer(_executor);
  const std::uint64_t id = ++_nextSleeper;
  // The map holds a plain pointer to a timer owned by this coroutine, so the entry has to be gone
  // before the coroutine ends.
  _sleepers[id] = timer.get();
  auto [ec] = co_await timer->asyncWait(d, kTuple);
  (void)ec;  // a cancelled pause ends like an expired one; the caller reads whether it still runs
  _sleepers.erase(id);
}

// ---- probing

Task<ProbeOutcome> LineProber::probeOnce(Record health, Options options) {
  const std::int64_t connectMs = options.timeoutMs.value_or(kDefaultConnectMs);
  // The overall limit leaves room beyond the connect time: a timeoutMs of 1500 gives 1700 ms, and
  // without one the default gets 2000 ms on top.
  const Duration limit = milliseconds(connectMs + (options.timeoutMs ? 200 : 2000));
  const SteadyTime start = _clock.steadyNow();
  std::optional<std::int64_t> delay;
  std::optional<std::string> localFault;
  try {
    auto call = _setup.control->probe(health->tag(), limit, connectMs, _setup.checkUrl);
    delay = co_await std::move(call);
  } catch (const TimeoutError&) {
    delay.reset();  // the overall limit passed: a failure of the line
  } catch (const std::exception& e) {
    // Other errors come from the local call and say nothing about the line, so the probe ends
    // unobserved and its record stays as it was.
    localFault = errors::describe(e);
  }
  // Read as the probe returns: a reachability check after a fast failure
  // must not turn it into a time-out.
  const Duration elapsed = _clock.steadyNow() - start;
  if (_stopped) co_return ProbeOutcome{};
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
  if (offline || _stopped) co_return ProbeOutcome{};
  if (options.record) {
    health->recordEvent(elapsed > milliseconds(kTimeoutAboveMs) ? HealthEventType::timeout
                                                                : HealthEventType::handshakeFail);
  }
  co_return ProbeOutcome{std::nullopt, true};
}

// Tries the cheapest evidence first: a success since this probe began, then, if allowed, a recent
// one, then the last thorough check while it is fresh. Only after these is a check awaited, and
// lines failing together join the one in flight instead of starting their own.
Task<bool> LineProber::_offlineAfterFailure(SteadyTime probeStart, bool trustRecent) {
  if (!_setup.isOnline) co_return false;
  const SteadyTime now = _clock.steadyNow();
  // If this probe began at 10 s and another line answered at 11 s, the network was up, so a
  // failure at 12 s belongs to the line.
  if (_lastProbeSuccessAt && *_lastProbeSuccessAt >= probeStart) co_return false;
  if (trustRecent && _lastProbeSuccessAt && now - *_lastProbeSuccessAt < kTrustSuccessFor) co_return false;
  bool online = _lastReachabilityOnline;
  const bool inFlight = _reachabilityCheckInFlight.valid() && !_reachabilityCheckInFlight.done();
  const bool fresh = _lastReachabilityCheckAt && now - *_lastReachabilityCheckAt < kThoroughSpacing;
  if (inFlight || !fresh) {
    if (!inFlight) {
      // The task holds the prober, so the check can finish even when the probe that started it is
      // gone.
      _reachabilityCheckInFlight =
          SharedTask<bool>::start(_executor, spawn::holding<bool>(shared_from_this(), _thoroughCheck()));
    }
    auto wait = _reachabilityCheckInFlight.wait();
    online = co_await std::move(wait);
  }
  if (_stopped) co_return false;
  _accountOffline(!online);
  // Otherwise a success from before the outage could still vouch for the network at the next
  // failure.
  if (!online) _lastProbeSuccessAt.reset();
  co_return !online;
}

Task<bool> LineProber::_thoroughCheck() {
  bool online = true;
  try {
    auto check = _setup.isOnline(true);
    online = co_await std::move(check);
  } catch (const std::exception&) {
    online = true;
  }
  _lastReachabilityOnline = online;
  // Stamped after the wait, so the spacing runs from the end of the check, however long it took.
  _lastReachabilityCheckAt = _clock.steadyNow();
  co_return online;
}

Task<std::vector<ProbeOutcome>> LineProber::probeEach(std::vector<Record> records, Options options,
                                                      RecordWhen recordWhen) {
  struct Join {
    std::vector<ProbeOutcome> outcomes;
    std::size_t left = 0;
    OneShotWaiter waiter;
  };
  // With no records no probe would wake the waiter, and the wait below would not end.
  if (records.empty()) co_return std::vector<ProbeOutcome>{};
  auto join = std::make_shared<Join>();
  join->outcomes.resize(records.size());
  // Set in full before the first probe starts, so an early finisher cannot bring it to 0 while
  // others have yet to begin.
  join->left = records.size();
  auto self = shared_from_this();
  for (std::size_t i = 0; i < records.size(); ++i) {
    Options own = options;
    // Asked before this record's probe starts, and the answer replaces the record flag of the
    // shared options.
    if (recordWhen) own.record = recordWhen(records[i]->tag());
    spawn::start(_executor, spawn::invoke([self, join, i, record = records[i], own]() -> Task<void> {
                   try {
                     auto probe = self->probeOnce(record, own);
                     join->outcomes[i] = co_await std::move(probe);
                   } catch (const std::exception&) {
                     // An exception must not skip the countdown below, or the caller would wait
                     // forever.
                     join->outcomes[i] = ProbeOutcome{};
                   }
                   // The counter is a plain integer without a lock, so the executor must not run
                   // these coroutines in parallel.
                   if (--join->left == 0) join->waiter.wake();
                 }));
  }
  co_await join->waiter.wait(_executor, asio::use_awaitable);
  co_return join->outcomes;
}

Task<std::optional<LineProber::Round>> LineProber::probeRound(std::vector<Record> records, std::string label,
                                                              RecordWhen recordWhen) {
  std::vector<std::string> skipped;
  std::vector<Record> probed;
  for (const Record& record : records) {
    if (skipV6(record->tag())) {
      skipped.push_back(record->tag());
    } else {
      probed.push_back(record);
    }
  }
  auto run = probeEach(probed, Options{true, kGroupConnectMs, false}, std::move(recordWhen));
  const std::vector<ProbeOutcome> outcomes = co_await std::move(run);
  if (!label.empty() && !_stopped) {
    std::vector<std::string> items;
    for (const std::string& tag : skipped) items.push_back(tag + "=skipped");
    for (std::size_t i = 0; i < probed.size(); ++i) {
      // probeEach stores outcomes by index, so entry i belongs to probed[i] whichever probe
      // finished first.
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
    UiLog::log("monitor: check (" + label + "): " + fmt::format("{}", fmt::join(items, ", ")));
  }
  for (const ProbeOutcome& o : outcomes) {
    // One unobserved line voids the whole round: with one line at 80 ms and another unobserved the
    // result is empty, so the unknown line is not taken for a dead one.
    if (!o.observed) co_return std::nullopt;
  }
  Round round;
  // Skipped lines come first and without a delay, so readers of the round see them as down and
  // must not rely on the order of the records passed in.
  for (const std::string& tag : skipped) round.emplace_back(tag, std::nullopt);
  for (std::size_t i = 0; i < probed.size(); ++i) round.emplace_back(probed[i]->tag(), outcomes[i].delay);
  co_return round;
}

void LineProber::_debug(const std::string& text) const {
  if (_debugSink) _debugSink(text);
}

}  // namespace talpex
