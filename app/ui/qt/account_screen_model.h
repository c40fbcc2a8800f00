#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/ui/account/account_controller.h"
#include "app/ui/qt/controller_link.h"

namespace talpex {

// The account hub's state for QML: the address and the entries' intents.
class AccountScreenModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(QString email READ email NOTIFY changed)

 public:
  explicit AccountScreenModel(QObject* parent = nullptr) : QObject(parent) {}

  QString email() const { return QString::fromStdString(_s.email); }

  // The page's first drawn frame.
  Q_INVOKABLE void firstFrame();
  Q_INVOKABLE void renew();
  Q_INVOKABLE void openAccountSettings();
  Q_INVOKABLE void openReferral();
  Q_INVOKABLE void openAbout();

  void classBegin() override {}
  void componentComplete() override;

 signals:
  void changed();

 private:
  AccountSnapshot _s;
  ControllerLink<AccountController> _link;
};

}  // namespace talpex
