#pragma once

#include <functional>
#include <string>

#include "app/core/runtime/clock.h"
#include "app/core/runtime/tick_timer.h"
#include "app/features/vpn/health/line_recovery.h"

namespace talpex {

// The line monitor's temporary automatic protocol: with the protocol locked,
// on while another protocol's line carries the traffic, and off again once a
// locked line is stable. Owns the lines' recovery (which lines broke and when
// each is stable again) and the 30-s tick that watches it while on.
class TempAuto {
 public:
  static constexpr Duration kTickEvery = std::chrono::seconds(30);

  TempAuto(Clock& clock, Executor executor);

  bool on() const { return _on; }
  // Turns it on (with `tick` every 30 s) or off; false when it already was so.
  bool set(bool on, std::function<void()> tick = {});
  // Off, the tick cancelled and the recovery forgotten.
  void stop();

  LineRecovery& recovery() { return _recovery; }
  const LineRecovery& recovery() const { return _recovery; }
  // Feeds one outcome of a line into the recovery and logs the line it calls for.
  void note(const std::string& tag, bool ok);

  // One recovery tick at a time.
  bool tickBusy = false;

 private:
  TickTimer _timer;
  LineRecovery _recovery;
  bool _on = false;
};

}  // namespace talpex
