#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/runtime/clock.h"
#include "app/core/runtime/tick_timer.h"
#include "app/features/vpn/health/cdn_probe_run.h"
#include "app/features/vpn/health/line_prober.h"
#include "app/features/vpn/health/line_recovery.h"
#include "app/features/vpn/health/watched_lines.h"
#include "app/features/vpn/telemetry/node_telemetry.h"

namespace talpex {

// The line monitor's time on a CDN line: whether it is on one and since
// when (the seconds counted), the probes of that line on the 30-s tick and
// its failures, the search for another CDN line when it failed twice, the
// rechecks of the direct lines on their growing schedule and the rounds
// that confirm a return, the flap level, and the CDN probe with its 60-s
// cool-down after every line was down. Each entry into CDN begins a new
// stint with a number of its own, so that work begun in one stint can tell
// when it has ended.
//
// It changes no routing itself: leaving CDN and moving to another CDN line
// are asked of the monitor (Steering). Every coroutine it starts goes
// through Steering::spawn, which holds the monitor that owns it.
class CdnStint {
 public:
  using Round = LineProber::Round;
  using DebugSink = std::function<void(const std::string&)>;

  static constexpr Duration kCoolDown = std::chrono::seconds(60);
  static constexpr Duration kLineDownRoundPause = std::chrono::seconds(3);
  static constexpr Duration kRecheckRoundPause = std::chrono::seconds(10);

  // What the stint asks of its monitor.
  struct Steering {
    // Starts work that holds the monitor until it ends.
    std::function<void(Task<void>)> spawn;
    // Leaves CDN for the best direct line of the round; true when it did.
    std::function<Task<bool>(Round)> leave;
    // Moves to another CDN line; true when the override took.
    std::function<Task<bool>(std::string)> switchLine;
    std::function<void()> onAllLinesDown;
    DebugSink debug;
  };

  CdnStint(Clock& clock, Executor executor, NodeTelemetry& telemetry, WatchedLines& lines, LineRecovery& recovery,
           std::shared_ptr<LineProber> prober, Steering steering);

  bool on() const { return _on; }
  int flapLevel() const { return _flapLevel; }

  // A new stint from now: its line's failures and its rechecks at 0, the
  // flap level raised by how soon it follows the last one, the first
  // recheck armed.
  void enter();
  // Leaves CDN now: the time on it counted, the recheck timer cancelled.
  void leave();
  // Ends the stint without a return (the monitor stops).
  void stop();

  // The 30-s tick while on CDN: counts the time, probes the active CDN line
  // (once after two failures, else up to twice) and, when it failed twice,
  // starts the recovery: a two-round return, else another CDN line.
  Task<void> tick();

  // Probes the CDN lines at once (cdn_probe_run); nothing during the
  // cool-down. The caller gives the "all down" verdict (allLinesDown) once
  // every direct line was found down as well.
  Task<cdn_probe_run::Pick> probeLines();
  // Every direct and CDN line was down: no CDN probe for 60 s, the log
  // line and the monitor's callback.
  void allLinesDown();

 private:
  bool _coolingDown() const;
  void _accountTime();
  Task<void> _recover();
  void _scheduleRecheck();
  Task<void> _recheckFired(std::uint64_t stint);
  Task<void> _recheck();
  // The rounds over the direct lines that confirm a return (two after the
  // CDN line failed, else four), then the return itself; true when CDN was left.
  Task<bool> _returnToDirect(bool lineDown);

  Clock& _clock;
  Executor _executor;
  NodeTelemetry& _telemetry;
  WatchedLines& _lines;
  LineRecovery& _recovery;
  std::shared_ptr<LineProber> _prober;
  Steering _steering;
  TickTimer _recheckTimer;

  bool _on = false;
  std::uint64_t _number = 0;
  int _lineFailures = 0;
  int _recheckCount = 0;
  int _flapLevel = 0;
  std::optional<SteadyTime> _allDownAt;
  std::optional<SteadyTime> _leftAt;
  std::optional<SteadyTime> _since;
  // One activity at a time of each kind.
  bool _recheckBusy = false;
  bool _probeBusy = false;
};

}  // namespace talpex
