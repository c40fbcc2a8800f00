/*
 * Declares a QML element that holds the latest snapshot of the account settings page and forwards
 * the page's intents over a controller link.
 */
#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include "app/ui/account/account_settings_controller.h"
#include "app/ui/qt/controller_link.h"

namespace talpex {

// The account settings page's state for QML: the sign-out confirmation and
// the entries' intents.
class AccountSettingsScreenModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(bool logoutConfirm READ logoutConfirm NOTIFY changed)

 public:
  explicit AccountSettingsScreenModel(QObject* parent = nullptr) : QObject(parent) {}

  bool logoutConfirm() const { return _s.logoutConfirm; }

  Q_INVOKABLE void openChangePassword();
  Q_INVOKABLE void openChangeEmail();
  Q_INVOKABLE void openDevices();
  Q_INVOKABLE void logout();
  Q_INVOKABLE void cancelLogout();
  Q_INVOKABLE void confirmLogout();

  // Nothing to do this early: the link is opened in componentComplete(), after QML has set the
  // element up.
  void classBegin() override {}
  void componentComplete() override;

 signals:
  void changed();

 private:
  // Default values until the first snapshot arrives, then replaced as a whole.
  AccountSettingsSnapshot _s;
  ControllerLink<AccountSettingsController> _link;
};

}  // namespace talpex
