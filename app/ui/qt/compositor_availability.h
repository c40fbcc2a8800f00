#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/ui/qt/availability_flag.h"

class QQmlEngine;
class QJSEngine;

namespace talpex {

// Whether the desktop composites the window over what is behind it; the QML
// singleton `CompositorAvailability`. With a compositor the window's
// transparent margin shows the desktop and the card's shadow; without one
// that margin would be drawn black, so the frame leaves it out (`margin` 0)
// and the program sizes the window to the card. The program sets it; true
// until it does (offscreen, and desktops that always composite).
class CompositorAvailability : public talpex::AvailabilityFlag {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(int margin READ margin NOTIFY availableChanged)

 public:
  // The frame's transparent margin on each side of the card while composited.
  static constexpr int kShadowMargin = 40;

  // A parent is required: QML must take this instance from create(), never make its own.
  explicit CompositorAvailability(QObject* parent) : AvailabilityFlag(parent) {}

  // The instance of the process's UiContext (QML's singleton factory).
  static CompositorAvailability* create(QQmlEngine* qml, QJSEngine* js);

  int margin() const { return available() ? kShadowMargin : 0; }
};

}  // namespace talpex
