#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "app/core/runtime/clock.h"
#include "app/core/runtime/tick_timer.h"
#include "app/features/vpn/telemetry/node_telemetry.h"

namespace talpex {

// The line monitor's time on a CDN line: whether it is on one and since
// when, the failures of that line, the rechecks of the direct lines and
// their timer, the flap level and the cool-down after every line was down.
// Each entry into CDN begins a new stint with a number of its own, so that
// work begun in one stint can tell when it has ended.
class CdnStint {
 public:
  static constexpr Duration kCoolDown = std::chrono::seconds(60);

  CdnStint(Clock& clock, Executor executor, NodeTelemetry& telemetry);

  bool on() const { return _on; }
  std::uint64_t number() const { return _number; }
  int flapLevel() const { return _flapLevel; }
  int lineFailures() const { return _lineFailures; }

  // A new stint from now: its line's failures and its rechecks at 0, the
  // flap level raised by how soon it follows the last one.
  void enter();
  // Leaves CDN now: the time on it counted, the recheck timer cancelled.
  void leave();
  // Ends the stint without a return (the monitor stops).
  void stop();
  // Counts the whole seconds on CDN since the last count.
  void accountTime();

  // `fire` runs after the recheck delay (line_decisions::nextRecheckDelay)
  // of the rechecks so far; a new schedule replaces the old.
  void scheduleRecheck(std::function<void()> fire);
  void recheckDone() { ++_recheckCount; }

  void lineAnswered() { _lineFailures = 0; }
  void lineFailed() { ++_lineFailures; }

  // Every direct and CDN line was down: no CDN probe for 60 s.
  void allLinesDown() { _allDownAt = _clock.steadyNow(); }
  void cdnLineFound() { _allDownAt.reset(); }
  bool coolingDown() const;

  // One activity at a time of each kind.
  bool recheckBusy = false;
  bool probeBusy = false;

 private:
  Clock& _clock;
  NodeTelemetry& _telemetry;
  TickTimer _recheckTimer;
  bool _on = false;
  std::uint64_t _number = 0;
  int _lineFailures = 0;
  int _recheckCount = 0;
  int _flapLevel = 0;
  std::optional<SteadyTime> _allDownAt;
  std::optional<SteadyTime> _leftAt;
  std::optional<SteadyTime> _since;
};

}  // namespace talpex
