/*
 * A restart cancels the running timer first; the tick at 1 stops it and reports 0 once.
 */
#include "app/ui/account/credentials/code_countdown.h"

namespace talpex {

void CodeCountdown::start() {
  _timer.cancel();
  _seconds = kFrom;
  _timer.every(kStep, [this] { _tick(); });
  _onChange();
}

void CodeCountdown::_tick() {
  if (_seconds > 1) {
    --_seconds;
  } else {
    _timer.cancel();
    _seconds = 0;
  }
  _onChange();
}

}  // namespace talpex
