#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/runtime/clock.h"
#include "app/core/runtime/shared_task.h"
#include "app/core/runtime/tick_timer.h"
#include "app/features/vpn/core/core_control.h"
#include "app/features/vpn/telemetry/node_telemetry.h"
#include "app/features/vpn/health/cdn_probe_run.h"
#include "app/features/vpn/health/health_monitor.h"
#include "app/features/vpn/health/line_recovery.h"
#include "app/features/vpn/health/outbound_health.h"

namespace talpex {

// Watches the outbound lines of one connection while the tunnel is up:
// probes the active line every 30 s, scores the main lines every 90 s,
// cross-checks the direct lines when the active one fails, falls back to a
// CDN line when they are all down and returns when they answer again, and
// with a locked protocol borrows another protocol's line until its own is
// stable again. Talks to the core only through its control.
//
// Every coroutine it starts holds it (shared_from_this); timers hold it
// weakly. After every await the work reads `running` (and `onCdn` where it
// matters) again, so that after stop() nothing reaches the core or the
// callbacks.
class OutboundHealthMonitor final : public HealthMonitor, public std::enable_shared_from_this<OutboundHealthMonitor> {
  struct Passkey {};

 public:
  using DebugSink = std::function<void(const std::string&)>;

  static constexpr Duration kTickEvery = std::chrono::seconds(30);
  static constexpr Duration kEvaluateEvery = std::chrono::seconds(90);
  static constexpr Duration kStartupAfter = std::chrono::seconds(1);
  static constexpr std::int64_t kDefaultConnectMs = 15000;
  static constexpr std::int64_t kGroupConnectMs = 6000;
  static constexpr std::int64_t kTimeoutAboveMs = 5000;
  static constexpr Duration kThoroughSpacing = std::chrono::seconds(5);
  static constexpr Duration kTrustSuccessFor = std::chrono::seconds(35);
  static constexpr Duration kStartupRoundLimit = std::chrono::seconds(2);
  static constexpr Duration kRoundPause = std::chrono::seconds(3);
  static constexpr Duration kRecheckRoundPause = std::chrono::seconds(10);
  static constexpr Duration kCdnCoolDown = std::chrono::seconds(60);
  static constexpr const char* kAllBlacklistedAlert = "网络异常，正在重试";

  static std::shared_ptr<OutboundHealthMonitor> create(HealthMonitorSetup setup, Executor executor, Clock& clock,
                                                       NodeTelemetry& telemetry, std::string checkUrl, DebugSink debug);
  OutboundHealthMonitor(Passkey, HealthMonitorSetup setup, Executor executor, Clock& clock, NodeTelemetry& telemetry,
                        std::string checkUrl, DebugSink debug);
  ~OutboundHealthMonitor() override;

  void start() override;
  void stop() override;

  // Read access for the creator's logs and for tests.
  bool running() const { return _running; }
  const std::string& activeTag() const { return _activeTag; }
  bool onCdn() const { return _onCdn; }
  bool tempAuto() const { return _tempAuto; }
  int flapLevel() const { return _flapLevel; }

 private:
  using Record = std::shared_ptr<OutboundHealth>;
  using Records = std::vector<std::pair<std::string, Record>>;  // in insertion order
  // One round: tag -> delay (none: down or skipped), skipped tags first.
  using Round = std::vector<std::pair<std::string, std::optional<std::int64_t>>>;

  struct ProbeOptions {
    bool record = true;
    std::optional<std::int64_t> timeoutMs;
    bool trustRecent = false;
  };

  // Timers and the network pause.
  // Starts work that holds the monitor until it ends.
  void _spawn(Task<void> work);
  Task<bool> _pauseForNetwork();
  void _accountOffline(bool offline);
  bool _skipV6(const std::string& tag) const;
  Task<void> _sleep(Duration d);

  // Probing.
  Task<ProbeOutcome> _probeOnce(Record health, ProbeOptions options);
  Task<bool> _offlineAfterFailure(SteadyTime probeStart, bool trustRecent);
  Task<bool> _thoroughCheck();
  Task<std::vector<ProbeOutcome>> _probeEach(std::vector<Record> records, ProbeOptions options,
                                             std::function<bool(const std::string&)> recordWhen = {});
  Task<std::optional<Round>> _probeAll(std::vector<std::string> tags, std::string label,
                                       std::function<bool(const std::string&)> recordWhen);

  // Following and steering the core.
  Task<void> _syncActiveTag();
  Task<bool> _switchSelector(std::string tag);

  // The 30-s tick, the evaluation and the all-blacklisted alert.
  Task<void> _probeActiveOutbound();
  Task<void> _evaluateAndOverride();
  Task<void> _evaluate();
  void _onBlacklistTriggered(const std::string& tag);
  void _checkAllBlacklisted();

  // Fallback to other direct lines and to CDN.
  bool _hasFallback() const;
  void _startFallbackCheck(std::string label, bool record = true, bool startup = false);
  Task<void> _fallbackCheck(std::string label, bool record, bool startup);
  Task<std::optional<std::string>> _crossCheck(std::string label, bool record);
  Task<std::optional<std::string>> _crossCheckAtStartup(std::string label);
  Task<std::optional<Round>> _probeDirect(std::string label, bool record, bool withAlt);
  Task<void> _useDirect(Round result, std::string label);
  Task<bool> _switchDirect(std::string line);
  std::optional<std::string> _pickDirect(const Round& result, bool preferStable) const;
  Task<cdn_probe_run::Pick> _probeCdnLines();
  void _allLinesDown();
  Task<void> _enterCdn(std::string line, std::string kind, std::string label);

  // On CDN: the recheck, the return, the on-CDN tick and its recovery.
  void _scheduleRecheck();
  Task<void> _recheckFired(std::uint64_t stint);
  Task<void> _recheckDirect();
  Task<bool> _returnFromCdn(bool lineDown);
  Task<bool> _leaveCdn(Round result);
  void _accountCdnTime();
  Task<void> _cdnTick();
  Task<void> _recoverOnCdn();

  // Temporary automatic protocol.
  void _setTempAuto(bool on);
  Task<void> _recoveryTick();
  Task<void> _maybeLeaveTempAuto();
  void _noteRecovery(const std::string& tag, bool ok);

  // Records.
  Record _mainOrAlt(const std::string& tag) const;
  Record _cdnRecord(const std::string& tag) const;
  bool _isMain(const std::string& tag) const;
  bool _isAlt(const std::string& tag) const;
  bool _countsWhenProbed(const std::string& tag) const;
  void _resetDirectRecords();
  void _debug(const std::string& text) const;
  void _log(const std::string& text) const;

  Executor _executor;
  Clock& _clock;
  NodeTelemetry& _telemetry;
  std::string _checkUrl;
  DebugSink _debugSink;
  HealthMonitorSetup _setup;
  const bool _canSwitch;

  Records _mainHealth;
  Records _altHealth;
  Records _cdnHealth;
  std::string _activeTag;
  bool _running = false;
  bool _evaluating = false;
  bool _fallbackBusy = false;
  bool _recheckBusy = false;
  bool _recoveryTickBusy = false;
  bool _cdnProbeBusy = false;
  bool _onCdn = false;
  bool _tempAuto = false;
  std::optional<SteadyTime> _lastSwitchAt;
  int _cdnLineFailures = 0;
  int _recheckCount = 0;
  int _flapLevel = 0;
  std::uint64_t _cdnStint = 0;  // bumped on each entry into CDN
  std::optional<SteadyTime> _cdnAllDownAt;
  std::optional<SteadyTime> _cdnLeftAt;
  std::optional<SteadyTime> _cdnSince;
  std::optional<SteadyTime> _offlineSince;
  std::optional<SteadyTime> _pauseNotedAt;
  bool _ipv6Usable = true;
  std::optional<SteadyTime> _lastProbeSuccessAt;
  std::optional<SteadyTime> _lastReachabilityCheckAt;
  bool _lastReachabilityOnline = true;
  SharedTask<bool> _reachabilityCheckInFlight;

  TickTimer _probeTimer;
  TickTimer _evaluateTimer;
  TickTimer _startupTimer;
  TickTimer _recheckTimer;
  TickTimer _tempAutoTimer;
  // Pauses between rounds, cancelled by stop().
  std::map<std::uint64_t, Timer*> _sleepers;
  std::uint64_t _nextSleeper = 0;
  LineRecovery _recovery;
};

}  // namespace talpex

namespace talpex::outbound_health_monitor {

// The factory the tunnel state machine makes monitors with.
HealthMonitorFactory factory(Executor executor, Clock& clock, NodeTelemetry& telemetry, std::string checkUrl,
                             OutboundHealthMonitor::DebugSink debug);

// Decisions of the outbound health monitor, kept free of its timers and
// awaits so that tables can test them.

// Switch only to a line scoring below this share of the active line's score,
// and no sooner than this after the last switch.
inline constexpr double kSwitchRatio = 0.75;
inline constexpr Duration kSwitchSpacing = std::chrono::seconds(300);

// A line's score: its delay weighted by its failure rate; infinite when blacklisted.
double score(std::int64_t delayMs, double failureRate, bool blacklisted);

// One main line as the evaluation sees it: its delay (none when the delay
// map has none) and its record's state.
struct ScoredLine {
  std::string tag;
  std::optional<std::int64_t> delayMs;
  double failureRate = 0.0;
  bool blacklisted = false;
  bool unstable = false;
};

struct Best {
  std::optional<std::string> tag;
  double score = 0.0;
};

// The lowest score among lines with a delay, in order; only a strictly lower
// score replaces the best, so the earliest of equals wins and a blacklisted
// line never wins. Unstable lines other than the active one are passed over.
Best bestLine(const std::vector<ScoredLine>& lines, const std::string& activeTag);

enum class SwitchVerdict { stay, switchTo, fallback };
struct SwitchDecision {
  SwitchVerdict verdict = SwitchVerdict::stay;
  std::string reason;  // "score <active>→<best>" for a switch
};

// What the evaluation does with its best line. `active` is the active line's
// entry, none when it has no record.
SwitchDecision decideSwitch(bool canSwitch, const Best& best, const std::string& activeTag,
                            const std::optional<ScoredLine>& active, std::optional<SteadyTime> lastSwitchAt,
                            SteadyTime now);

// A direct line that answered a round.
struct DirectCandidate {
  std::string tag;
  std::int64_t delayMs = 0;
  bool alt = false;
  bool unstable = false;
  int level = 0;
};
using DirectRank = std::array<std::int64_t, 4>;
// With preferStable: (unstable, alt, level, delay); without: (alt, unstable, level, delay).
DirectRank directRank(const DirectCandidate& c, bool preferStable);
// The lowest rank, the earlier candidate on equal ranks; none without candidates.
std::optional<std::string> pickDirect(const std::vector<DirectCandidate>& candidates, bool preferStable);

// Delay before the next recheck from CDN: the flap back-off above level 0,
// else 60, 120 and 180 s for rechecks 0 to 2, then 300 s.
Duration nextRecheckDelay(int flapLevel, int recheckCount);
// The flap level on entering CDN, from when CDN was last left.
int bumpFlapLevel(int flapLevel, std::optional<SteadyTime> cdnLeftAt, SteadyTime now);

// Feeds one outcome of a line into `recovery` and answers the diagnostic
// log line it calls for, if any.
std::optional<std::string> noteRecovery(LineRecovery& recovery, const std::string& tag, bool ok);

}  // namespace talpex::outbound_health_monitor
