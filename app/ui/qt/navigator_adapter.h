#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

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

 signals:
  void requested(int kind, const QString& page, const QVariantMap& args);
};

}  // namespace talpex
