/*
 * Hands QML the tray adapter of the current UiContext, which must already exist.
 */
#include "app/ui/qt/tray_availability.h"

#include <QJSEngine>

#include "app/ui/qt/ui_context.h"

namespace talpex {

TrayAvailability* TrayAvailability::create(QQmlEngine*, QJSEngine*) {
  return UiContext::exposed(UiContext::current().tray());
}

}  // namespace talpex
