#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "app/ui/shell/root_messenger.h"

class QQmlEngine;
class QJSEngine;

namespace talpex {

// The engine's transient messages on the GUI side: the QML singleton
// `Messenger`; MyApp's message bar shows each for `shownMillis`, but for a
// page's message once that page has gone.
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
  // `text` is for Texts.resolve; `page` the id of the page it speaks for
  // (shown only while that page is open), empty for the window's own.
  void shown(const QVariantMap& text, int tone, const QString& page);
};

}  // namespace talpex
