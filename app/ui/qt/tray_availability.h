#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/ui/qt/availability_flag.h"

class QQmlEngine;
class QJSEngine;

namespace talpex {

// Whether a system tray can take the window when it hides (the GUI copy of
// LinuxTrayProbe::available, which the program mirrors here); the QML
// singleton `TrayAvailability`. Without a tray the headers show a minimise
// button.
class TrayAvailability : public talpex::AvailabilityFlag {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  // A parent is required: QML must take this instance from create(), never make its own.
  explicit TrayAvailability(QObject* parent) : AvailabilityFlag(parent) {}

  // The instance of the process's UiContext (QML's singleton factory).
  static TrayAvailability* create(QQmlEngine* qml, QJSEngine* js);
};

}  // namespace talpex
