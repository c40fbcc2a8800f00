#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/ui/qt/controller_link.h"
#include "app/ui/shell/auth_gate.h"

namespace talpex {

// The sign-in gate's page state for QML: `shows` is "restoring", "home" or
// "login". The gate starts on the engine when the page is complete and ends
// with the page.
class AuthGateModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(QString shows READ shows NOTIFY showsChanged)

 public:
  explicit AuthGateModel(QObject* parent = nullptr) : QObject(parent) {}

  QString shows() const { return _shows; }

  void classBegin() override {}
  void componentComplete() override;

 signals:
  void showsChanged();

 private:
  void _apply(const AuthGateSnapshot& snapshot);

  QString _shows = QStringLiteral("restoring");
  ControllerLink<AuthGate> _link;
};

}  // namespace talpex
