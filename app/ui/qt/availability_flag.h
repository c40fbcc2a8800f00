#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace talpex {

// A yes-or-no fact about the desktop that the program learns and QML binds
// to: true until the program says otherwise, a change signalled once.
// Subclasses name it in full (`public talpex::AvailabilityFlag`): Qt's type
// registrar finds a base only by the name written there, and without it the
// QML tools would not see `available`.
class AvailabilityFlag : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool available READ available NOTIFY availableChanged)

 public:
  bool available() const { return _available; }
  void setAvailable(bool available);

 signals:
  void availableChanged();

 protected:
  explicit AvailabilityFlag(QObject* parent) : QObject(parent) {}

 private:
  bool _available = true;
};

}  // namespace talpex
