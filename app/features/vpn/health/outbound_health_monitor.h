#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/runtime/clock.h"
#include "app/core/runtime/tick_timer.h"
#include "app/features/vpn/core/core_control.h"
#include "app/features/vpn/health/cdn_probe_run.h"
#include "app/features/vpn/health/cdn_stint.h"
#include "app/features/vpn/health/health_monitor.h"
#include "app/features/vpn/health/line_prober.h"
#include "app/features/vpn/health/outbound_health.h"
#include "app/features/vpn/health/temp_auto.h"
#include "app/features/vpn/telemetry/node_telemetry.h"

namespace talpex {

// Watches the outbound lines of one connection while the tunnel is up:
// probes the active line every 30 s, scores the main lines every 90 s,
// cross-checks the direct lines when the active one fails, falls back to a
// CDN line when they are all down and returns when they answer again, and
// with a locked protocol borrows another protocol's line until its own is
// stable again. Talks to the core only through its control.
//
// It keeps the schedule; the probing (LineProber), the time on CDN
// (CdnStint), the temporary automatic protocol (TempAuto) and the decisions
// (line_decisions) are parts of their own.
//
// Every coroutine it starts holds it (shared_from_this); timers hold it
// weakly. After every await the work reads `running` (and whether it is on
// CDN where it matters) again, so that after stop() nothing reaches the core
// or the callbacks.
class OutboundHealthMonitor final : public HealthMonitor, public std::enable_shared_from_this<OutboundHealthMonitor> {
  struct Passkey {};
  friend class OutboundHealthMonitorPeer;  // the tests' view of the line records

 public:
  using DebugSink = std::function<void(const std::string&)>;

  static constexpr Duration kTickEvery = std::chrono::seconds(30);
  static constexpr Duration kEvaluateEvery = std::chrono::seconds(90);
  static constexpr Duration kStartupAfter = std::chrono::seconds(1);
  static constexpr Duration kStartupRoundLimit = std::chrono::seconds(2);
  static constexpr Duration kRoundPause = std::chrono::seconds(3);
  static constexpr Duration kRecheckRoundPause = std::chrono::seconds(10);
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
  bool onCdn() const { return _cdn.on(); }
  bool tempAuto() const { return _tempAuto.on(); }
  int flapLevel() const { return _cdn.flapLevel(); }

 private:
  using Record = LineProber::Record;
  using Records = std::vector<std::pair<std::string, Record>>;  // in insertion order
  using Round = LineProber::Round;
  using RecordWhen = LineProber::RecordWhen;

  // Starts work that holds the monitor until it ends.
  void _spawn(Task<void> work);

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
  // Awaits a round of a cross-check; when a line of it answered as `counts`
  // asks, puts the direct lines to use. True when the check ends here: the
  // monitor stopped or is on CDN, the round was unobserved, or it was used.
  Task<bool> _settleOnRound(Task<std::optional<Round>> round, std::function<bool(const Round&)> counts,
                            std::string label);
  Task<std::optional<Round>> _probeDirect(std::string label, bool record, bool withAlt);
  // A round over the main and alternative lines among `tags`.
  Task<std::optional<Round>> _probeLines(const std::vector<std::string>& tags, std::string label,
                                         RecordWhen recordWhen);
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
  Task<void> _cdnTick();
  Task<void> _recoverOnCdn();

  // Temporary automatic protocol.
  void _setTempAuto(bool on);
  Task<void> _recoveryTick();
  Task<void> _maybeLeaveTempAuto();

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
  DebugSink _debugSink;
  HealthMonitorSetup _setup;
  const bool _canSwitch;

  Records _mainHealth;
  Records _altHealth;
  Records _cdnHealth;
  std::string _activeTag;
  bool _running = false;
  bool _evaluating = false;
  bool _fallbackBusy = false;  // the one activity that changes the routing
  std::optional<SteadyTime> _lastSwitchAt;

  TickTimer _probeTimer;
  TickTimer _evaluateTimer;
  TickTimer _startupTimer;
  std::shared_ptr<LineProber> _prober;
  CdnStint _cdn;
  TempAuto _tempAuto;
};

}  // namespace talpex

namespace talpex::outbound_health_monitor {

// The factory the tunnel state machine makes monitors with.
HealthMonitorFactory factory(Executor executor, Clock& clock, NodeTelemetry& telemetry, std::string checkUrl,
                             OutboundHealthMonitor::DebugSink debug);

}  // namespace talpex::outbound_health_monitor
