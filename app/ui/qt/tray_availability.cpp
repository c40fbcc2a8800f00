#include "app/ui/qt/tray_availability.h"

#include <QJSEngine>

#include "app/ui/qt/ui_context.h"

namespace talpex {

TrayAvailability* TrayAvailability::create(QQmlEngine*, QJSEngine*) {
  return UiContext::exposed(UiContext::current().tray());
}

void TrayAvailability::setAvailable(bool available) {
  if (_available == available) return;
  _available = available;
  emit availableChanged();
}

}  // namespace talpex
