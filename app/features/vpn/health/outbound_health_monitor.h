#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/runtime/clock.h"
#include "app/core/runtime/tick_timer.h"
#include "app/features/vpn/core/core_control.h"
#include "app/features/vpn/health/cdn_stint.h"
#include "app/features/vpn/health/fallback_check.h"
#include "app/features/vpn/health/health_monitor.h"
#include "app/features/vpn/health/line_decisions.h"
#include "app/features/vpn/health/line_prober.h"
#include "app/features/vpn/health/outbound_health.h"
#include "app/features/vpn/health/temp_auto.h"
#include "app/features/vpn/health/watched_lines.h"
#include "app/features/vpn/telemetry/node_telemetry.h"

namespace talpex {

// Watches the outbound lines of one connection while the tunnel is up:
// probes the active line every 30 s, scores the main lines every 90 s,
// cross-checks the direct lines when the active one fails, falls back to a
// CDN line when they are all down and returns when they answer again, and
// with a locked protocol borrows another protocol's line until its own is
// stable again. Talks to the core only through its control.
//
// It keeps the schedule (the 30-s tick, the 90-s evaluation, the startup
// check) and the steering: every change of the core's route and of the
// active line is its own. The probing (LineProber), the fallback check's
// rounds (FallbackCheck, which reports a verdict), the time on CDN with its
// rechecks and returns (CdnStint), the temporary automatic protocol
// (TempAuto) and the decisions (line_decisions) are parts of their own,
// which share the lines' records (WatchedLines).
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
  static constexpr const char* kAllBlacklistedAlert = "网络异常，正在重试";

  static std::shared_ptr<OutboundHealthMonitor> create(HealthMonitorSetup setup, Executor executor, Clock& clock,
                                                       NodeTelemetry& telemetry, std::string checkUrl, DebugSink debug);
  OutboundHealthMonitor(Passkey, HealthMonitorSetup setup, Executor executor, Clock& clock, NodeTelemetry& telemetry,
                        std::string checkUrl, DebugSink debug);
  ~OutboundHealthMonitor() override;

  void start() override;
  void stop() override;

  // Read access for the creator's logs and for tests.
  bool running() const { return _lines.running; }
  const std::string& activeTag() const { return _lines.active; }
  bool onCdn() const { return _cdn.on(); }
  bool tempAuto() const { return _tempAuto.on(); }
  int flapLevel() const { return _cdn.flapLevel(); }

 private:
  using Record = WatchedLines::Record;
  using Round = LineProber::Round;
  // Delay in ms by main line, as the evaluation scores them.
  using Delays = std::map<std::string, std::int64_t>;

  // Starts work that holds the monitor until it ends (nothing once it is gone).
  void _spawn(Task<void> work);
  CdnStint::Steering _cdnSteering();

  // Following and steering the core.
  Task<void> _syncActiveTag();
  Task<bool> _switchSelector(std::string tag);

  // The 30-s tick, the evaluation and the all-blacklisted alert.
  Task<void> _probeActiveOutbound();
  Task<void> _evaluateAndOverride();
  Task<void> _evaluate();
  // The observatory's delays with the other main lines probed; none when
  // the monitor stopped or went to CDN meanwhile.
  Task<std::optional<Delays>> _measureDelays();
  // The best line by score and what to do about it.
  std::pair<line_decisions::Best, line_decisions::SwitchDecision> _decideByScore(const Delays& delays) const;
  Task<void> _switchByScore(std::string to, std::string reason);
  void _onBlacklistTriggered(const std::string& tag);
  void _checkAllBlacklisted();

  // The fallback check and what it decides: another direct line or CDN.
  bool _hasFallback() const;
  void _startFallbackCheck(std::string label, bool record = true, bool startup = false);
  Task<void> _fallbackCheck(std::string label, bool record, bool startup);
  Task<void> _useDirect(Round result, std::string label);
  Task<bool> _switchDirect(std::string line);
  Task<void> _enterCdn(std::string line, std::string kind, std::string label);

  // Off CDN again, or to another CDN line (asked by the stint).
  Task<bool> _leaveCdn(Round result);
  Task<bool> _switchCdnLine(std::string line);

  // Temporary automatic protocol.
  void _setTempAuto(bool on);
  Task<void> _recoveryTick();
  Task<void> _maybeLeaveTempAuto();

  void _debug(const std::string& text) const;
  void _log(const std::string& text) const;

  Executor _executor;
  Clock& _clock;
  NodeTelemetry& _telemetry;
  DebugSink _debugSink;
  HealthMonitorSetup _setup;
  const bool _canSwitch;

  WatchedLines _lines;
  bool _evaluating = false;
  std::optional<SteadyTime> _lastSwitchAt;

  TickTimer _probeTimer;
  TickTimer _evaluateTimer;
  TickTimer _startupTimer;
  std::shared_ptr<LineProber> _prober;
  TempAuto _tempAuto;
  CdnStint _cdn;
  FallbackCheck _fallback;
};

}  // namespace talpex

namespace talpex::outbound_health_monitor {

// The factory the tunnel state machine makes monitors with.
HealthMonitorFactory factory(Executor executor, Clock& clock, NodeTelemetry& telemetry, std::string checkUrl,
                             OutboundHealthMonitor::DebugSink debug);

}  // namespace talpex::outbound_health_monitor
