/*
 * Hands QML the adapter that the process's UiContext holds, not a new one.
 */
#include "app/ui/qt/site_pages_adapter.h"

#include <QJSEngine>

#include "app/ui/qt/ui_context.h"

namespace talpex {

SitePagesAdapter* SitePagesAdapter::create(QQmlEngine*, QJSEngine*) {
  return UiContext::exposed(UiContext::current().sitePages());
}

}  // namespace talpex
