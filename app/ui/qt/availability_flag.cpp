/*
 * Stores the flag and signals real changes only, so bindings are not re-evaluated needlessly.
 */
#include "app/ui/qt/availability_flag.h"

namespace talpex {

void AvailabilityFlag::setAvailable(bool available) {
  if (_available == available) return;
  _available = available;
  emit availableChanged();
}

}  // namespace talpex
