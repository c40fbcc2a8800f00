#pragma once

#include <optional>

#include "app/core/runtime/clock.h"

namespace talpex {

// A minimum spacing between starts of some work (rescues, signed-list
// attempts), measured on the steady clock so that a wall-clock step back
// cannot suppress the work. The first start is always allowed.
class EdgeSpacingGate {
 public:
  EdgeSpacingGate(Clock& clock, Duration minSpacing) : _clock(clock), _minSpacing(minSpacing) {}

  // True, and the start is stamped now, when no start was stamped yet or at
  // least minSpacing has passed since the last one; false otherwise.
  bool tryStart();
  bool wouldAllow() const;

 private:
  Clock& _clock;
  Duration _minSpacing;
  std::optional<SteadyTime> _lastStart;
};

}  // namespace talpex
