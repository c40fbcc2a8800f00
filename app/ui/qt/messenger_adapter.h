#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "app/ui/shell/root_messenger.h"

class QQmlEngine;
class QJSEngine;

namespace talpex {

// The engine's transient messages on the GUI side: the QML singleton
// `Messenger`; MyApp's message bar shows each for `shownMillis`.
class MessengerAdapter : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Messenger)
  QML_SINGLETON
  Q_PROPERTY(int shownMillis READ shownMillis CONSTANT)

 public:
  enum Tone { Plain = 0, Success = 1 };
  Q_ENUM(Tone)

  // A parent is required: QML must take this instance from create(), never make its own.
  explicit MessengerAdapter(QObject* parent) : QObject(parent) {}

  // The instance of the process's UiContext (QML's singleton factory).
  static MessengerAdapter* create(QQmlEngine* qml, QJSEngine* js);

  int shownMillis() const { return RootMessenger::kShownMillis; }

  // GUI thread.
  void deliver(const TransientMessage& message);

 signals:
  // `text` is for Texts.resolve.
  void shown(const QVariantMap& text, int tone);
};

}  // namespace talpex
