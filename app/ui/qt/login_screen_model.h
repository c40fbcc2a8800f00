#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

#include "app/ui/login/login_controller.h"
#include "app/ui/qt/controller_link.h"

namespace talpex {

// The sign-in page's state for QML: copies of the controller's snapshot as
// LoginPageProjection lets them cross (the typed fields only with a fill)
// and its intents, posted in order. `message` (the page's argument) is read
// when the page is complete; the view calls firstFrame() at its first drawn
// frame, which starts the page's opening work. The text fields belong to QML: it
// sends every edit here and puts the remembered credentials into the fields
// when `filled` is emitted.
class LoginScreenModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(QString message MEMBER _message)
  Q_PROPERTY(QString email READ email NOTIFY changed)
  Q_PROPERTY(QString password READ password NOTIFY changed)
  Q_PROPERTY(bool rememberMe READ rememberMe NOTIFY changed)
  Q_PROPERTY(bool autoLogin READ autoLogin NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool hasToast READ hasToast NOTIFY changed)
  Q_PROPERTY(QVariantMap toast READ toast NOTIFY changed)
  Q_PROPERTY(bool hasPendingUpdate READ hasPendingUpdate NOTIFY changed)
  Q_PROPERTY(QString updateVersion READ updateVersion NOTIFY changed)
  Q_PROPERTY(bool updateForced READ updateForced NOTIFY changed)
  Q_PROPERTY(QString updateLog READ updateLog NOTIFY changed)
  Q_PROPERTY(QString updateReleaseDate READ updateReleaseDate NOTIFY changed)
  Q_PROPERTY(bool updateDownloading READ updateDownloading NOTIFY changed)
  Q_PROPERTY(double updateProgress READ updateProgress NOTIFY changed)
  // Empty without a line.
  Q_PROPERTY(QVariantMap updateStatusText READ updateStatusText NOTIFY changed)
  Q_PROPERTY(bool hasDeviceLimit READ hasDeviceLimit NOTIFY changed)
  Q_PROPERTY(QVariantMap deviceLimitMessage READ deviceLimitMessage NOTIFY changed)

 public:
  explicit LoginScreenModel(QObject* parent = nullptr) : QObject(parent) {}

  QString email() const { return QString::fromStdString(_s.email); }
  QString password() const { return QString::fromStdString(_s.password); }
  bool rememberMe() const { return _s.rememberMe; }
  bool autoLogin() const { return _s.autoLogin; }
  bool busy() const { return _s.busy; }
  bool hasToast() const { return _s.toast.has_value(); }
  QVariantMap toast() const;
  bool hasPendingUpdate() const { return _s.pendingUpdate.has_value(); }
  QString updateVersion() const;
  bool updateForced() const { return _s.pendingUpdate && _s.pendingUpdate->forceUpdate; }
  QString updateLog() const { return _s.pendingUpdate ? QString::fromStdString(_s.pendingUpdate->updateLog) : QString(); }
  QString updateReleaseDate() const {
    return _s.pendingUpdate ? QString::fromStdString(_s.pendingUpdate->releaseDate) : QString();
  }
  bool updateDownloading() const { return _s.updateDialog.downloading; }
  double updateProgress() const { return _s.updateDialog.progress; }
  QVariantMap updateStatusText() const;
  bool hasDeviceLimit() const { return _s.deviceLimitMessage.has_value(); }
  QVariantMap deviceLimitMessage() const;
  // The last snapshot that arrived (tests read it); `email` and `password`
  // hold the last fill's values while it is the latest change.
  const LoginSnapshot& snapshot() const { return _s; }
  // A snapshot as the controller would publish it (screenshots); nothing is posted.
  void show(const LoginSnapshot& snapshot) { _apply(snapshot); }

  Q_INVOKABLE void firstFrame();
  Q_INVOKABLE void editEmail(const QString& text);
  Q_INVOKABLE void editPassword(const QString& text);
  Q_INVOKABLE void setRememberMe(bool on);
  Q_INVOKABLE void setAutoLogin(bool on);
  Q_INVOKABLE void signIn();
  Q_INVOKABLE void dismissDeviceLimit();
  Q_INVOKABLE void updateLater();
  Q_INVOKABLE void updateNow();
  Q_INVOKABLE void openRegister();
  Q_INVOKABLE void openForgotPassword();

  void classBegin() override {}
  void componentComplete() override;

 signals:
  void changed();
  // The remembered credentials arrived: QML puts `email` and `password`
  // into its fields, in place of what was typed.
  void filled();

 private:
  void _apply(const LoginSnapshot& snapshot);

  QString _message;
  LoginSnapshot _s;
  ControllerLink<LoginController> _link;
};

}  // namespace talpex
