/*
 * Keeps the on/off state and the timer in step, so the tick is scheduled only while on, and feeds
 * line outcomes to the recovery.
 */
#include "app/features/vpn/health/temp_auto.h"

#include <utility>

#include "app/core/utils/ui_log.h"
#include "app/features/vpn/health/line_decisions.h"

namespace talpex {

TempAuto::TempAuto(Clock& clock, Executor executor) : _timer(clock, std::move(executor)), _recovery(clock) {}

bool TempAuto::set(bool on, std::function<void()> tick) {
  // Setting the same state again keeps the running timer with its first callback; the new `tick`
  // is dropped.
  if (_on == on) return false;
  _on = on;
  _timer.cancel();
  if (on) _timer.every(kTickEvery, std::move(tick));
  return true;
}

void TempAuto::stop() {
  _on = false;
  _timer.cancel();
  _recovery.clear();
}

void TempAuto::note(const std::string& tag, bool ok) {
  if (auto line = line_decisions::noteRecovery(_recovery, tag, ok)) UiLog::log(*line);
}

}  // namespace talpex
