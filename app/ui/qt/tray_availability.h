#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace talpex {

// Whether a system tray can take the window when it hides (the GUI copy of
// LinuxTrayProbe::available, which the program mirrors here at start); the
// QML singleton `TrayAvailability`. Without a tray the headers show a
// minimise button.
class TrayAvailability : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool available READ available NOTIFY availableChanged)

 public:
  // A parent is required: QML must take this instance from create(), never make its own.
  explicit TrayAvailability(QObject* parent) : QObject(parent) {}

  // The instance of the process's UiContext (QML's singleton factory).
  static TrayAvailability* create(QQmlEngine* qml, QJSEngine* js);

  bool available() const { return _available; }
  void setAvailable(bool available);

 signals:
  void availableChanged();

 private:
  bool _available = true;
};

}  // namespace talpex
