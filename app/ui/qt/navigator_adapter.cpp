#include "app/ui/qt/navigator_adapter.h"

#include "app/ui/qt/ui_context.h"

namespace talpex {

NavigatorAdapter* NavigatorAdapter::create(QQmlEngine*, QJSEngine*) {
  return UiContext::exposed(UiContext::current().navigator());
}

void NavigatorAdapter::deliver(const Navigation& navigation) {
  QVariantMap args;
  for (const auto& [name, value] : navigation.args) {
    args.insert(QString::fromStdString(name), QString::fromStdString(value));
  }
  int kind = Push;
  if (navigation.kind == Navigation::Kind::replaceTop) kind = ReplaceTop;
  if (navigation.kind == Navigation::Kind::replaceAll) kind = ReplaceAll;
  if (navigation.kind == Navigation::Kind::pop) kind = Pop;
  emit requested(kind, QString::fromStdString(navigation.page), args);
}

}  // namespace talpex
