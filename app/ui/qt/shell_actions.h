#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace talpex {

// What pages ask of the shell itself: the QML singleton `Shell`.
class ShellActions : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Shell)
  QML_SINGLETON
  // The platform's Quit keys (QKeySequence::Quit, Ctrl+Q on Linux) as texts
  // for a Shortcut: QML's StandardKey is unknown to this Qt's qmllint.
  Q_PROPERTY(QVariantList quitKeys READ quitKeys CONSTANT)

 public:
  // A parent is required: QML must take this instance from create(), never make its own.
  explicit ShellActions(QObject* parent) : QObject(parent) {}

  // The instance of the process's UiContext (QML's singleton factory).
  static ShellActions* create(QQmlEngine* qml, QJSEngine* js);

  // Signs out (tunnel stopped, account state cleared, token deleted) and
  // leaves the sign-in page alone on the stack.
  Q_INVOKABLE void signOut();
  // The tray's Exit (the tunnel stopped, the desktop proxy put back, the
  // process ended), for the desktop's Quit key: without a tray host, and
  // before sign-in, nothing else ends the program.
  Q_INVOKABLE void quit();

  static QVariantList quitKeys();
};

}  // namespace talpex
