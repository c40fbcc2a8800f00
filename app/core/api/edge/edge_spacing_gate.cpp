/*
 * Spaces out starts by steady time; a refused try leaves the stamp alone, so it postpones nothing.
 */
#include "app/core/api/edge/edge_spacing_gate.h"

namespace talpex {

bool EdgeSpacingGate::wouldAllow() const {
  return !_lastStart || _clock.steadyNow() - *_lastStart >= _minSpacing;
}

bool EdgeSpacingGate::tryStart() {
  if (!wouldAllow()) return false;
  _lastStart = _clock.steadyNow();
  return true;
}

}  // namespace talpex
