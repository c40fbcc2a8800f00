#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>

#include "app/ui/shell/root_navigator.h"

class QQmlEngine;
class QJSEngine;

namespace talpex {

// The engine's navigation requests on the GUI side: the QML singleton
// `Navigator`, whose `requested` signal MyApp's page stack carries out.
class NavigatorAdapter : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Navigator)
  QML_SINGLETON

 public:
  enum Kind { Push = 0, ReplaceTop = 1, ReplaceAll = 2, Pop = 3 };
  Q_ENUM(Kind)

  // A parent is required: QML must take this instance from create(), never make its own.
  explicit NavigatorAdapter(QObject* parent) : QObject(parent) {}

  // The instance of the process's UiContext (QML's singleton factory).
  static NavigatorAdapter* create(QQmlEngine* qml, QJSEngine* js);

  // GUI thread.
  void deliver(const Navigation& navigation);
  // Where the end of a page the engine waits for is reported (GUI thread);
  // the binding passes it on to the engine's navigator.
  void setClosedReporter(std::function<void(std::uint64_t)> report) { _reportClosed = std::move(report); }

  // The page stack's page for a request that carried `ticket` (not 0): its
  // end, whatever removes it, is reported with the ticket.
  Q_INVOKABLE void watchPage(QObject* page, qint64 ticket);

 signals:
  // `ticket` is 0 unless the engine waits for the page to close.
  void requested(int kind, const QString& page, const QVariantMap& args, qint64 ticket);

 private:
  std::function<void(std::uint64_t)> _reportClosed;
};

}  // namespace talpex
