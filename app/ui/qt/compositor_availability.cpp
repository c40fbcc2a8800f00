/*
 * Ignores both engine arguments: the instance comes from the current UiContext, whichever QML
 * engine asks.
 */
#include "app/ui/qt/compositor_availability.h"

#include <QJSEngine>

#include "app/ui/qt/ui_context.h"

namespace talpex {

CompositorAvailability* CompositorAvailability::create(QQmlEngine*, QJSEngine*) {
  return UiContext::exposed(UiContext::current().compositor());
}

}  // namespace talpex
