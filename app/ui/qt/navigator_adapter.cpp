/*
 * Hands navigation requests to QML as a signal and reports the end of a watched page back under
 * the request's ticket.
 */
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
  // Push also stands for any kind that none of the tests below matches.
  int kind = Push;
  if (navigation.kind == Navigation::Kind::replaceTop) kind = ReplaceTop;
  if (navigation.kind == Navigation::Kind::replaceAll) kind = ReplaceAll;
  if (navigation.kind == Navigation::Kind::pop) kind = Pop;
  emit requested(kind, QString::fromStdString(navigation.page), args, static_cast<qint64>(navigation.ticket));
}

void NavigatorAdapter::watchPage(QObject* page, qint64 ticket) {
  // A negative ticket would become a huge number in the unsigned cast below.
  if (ticket <= 0) return;
  auto report = [this, ticket] {
    if (_reportClosed) _reportClosed(static_cast<std::uint64_t>(ticket));
  };
  // A page that never arrived is over at once: nobody may wait for it forever.
  if (page == nullptr) {
    report();
    return;
  }
  // With the adapter as context, Qt cuts the connection if the adapter goes first.
  connect(page, &QObject::destroyed, this, report);
}

}  // namespace talpex
