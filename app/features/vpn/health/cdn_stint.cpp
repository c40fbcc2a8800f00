#include "app/features/vpn/health/cdn_stint.h"

#include <utility>

#include "app/features/vpn/health/line_decisions.h"

namespace talpex {

CdnStint::CdnStint(Clock& clock, Executor executor, NodeTelemetry& telemetry)
    : _clock(clock), _telemetry(telemetry), _recheckTimer(clock, std::move(executor)) {}

void CdnStint::enter() {
  const SteadyTime now = _clock.steadyNow();
  _lineFailures = 0;
  _on = true;
  _since = now;
  ++_number;
  _flapLevel = line_decisions::bumpFlapLevel(_flapLevel, _leftAt, now);
  _recheckCount = 0;
}

void CdnStint::leave() {
  accountTime();
  _on = false;
  _since.reset();
  _leftAt = _clock.steadyNow();
  _recheckTimer.cancel();
}

void CdnStint::stop() {
  _recheckTimer.cancel();
  accountTime();
  _on = false;
  _since.reset();
}

void CdnStint::accountTime() {
  const SteadyTime now = _clock.steadyNow();
  if (_since) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *_since).count();
    if (seconds > 0) _telemetry.addOnCdnSeconds(seconds);
  }
  if (_on) {
    _since = now;
  } else {
    _since.reset();
  }
}

void CdnStint::scheduleRecheck(std::function<void()> fire) {
  _recheckTimer.once(line_decisions::nextRecheckDelay(_flapLevel, _recheckCount), std::move(fire));
}

bool CdnStint::coolingDown() const { return _allDownAt && _clock.steadyNow() - *_allDownAt < kCoolDown; }

}  // namespace talpex
