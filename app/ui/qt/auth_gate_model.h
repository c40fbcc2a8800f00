#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include "app/ui/qt/controller_link.h"
#include "app/ui/shell/auth_gate.h"

namespace talpex {

// The sign-in gate's page state for QML: what it shows. The gate starts on the engine when the page is complete and ends
// with the page.
class AuthGateModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  // QML names every value with its enum (AuthGateModel.Shows.Home).
  Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
  Q_PROPERTY(Shows shows READ shows NOTIFY showsChanged)

 public:
  // A spinner while the stored sign-in is restored, then a page.
  enum class Shows { Restoring, Home, Login };
  Q_ENUM(Shows)

  explicit AuthGateModel(QObject* parent = nullptr) : QObject(parent) {}

  Shows shows() const { return _shows; }

  void classBegin() override {}
  void componentComplete() override;

 signals:
  void showsChanged();

 private:
  void _apply(const AuthGateSnapshot& snapshot);

  Shows _shows = Shows::Restoring;
  ControllerLink<AuthGate> _link;
};

}  // namespace talpex
