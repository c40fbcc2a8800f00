#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "app/ui/account/credentials/change_email_controller.h"
#include "app/ui/qt/controller_link.h"

namespace talpex {

// The email change page's state for QML: the buttons' states, the
// countdown, the error and notice boxes, and the intents. The fields belong
// to QML, which sends every edit here.
class ChangeEmailScreenModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(QString currentEmail READ currentEmail NOTIFY changed)
  Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
  Q_PROPERTY(bool sendingCode READ sendingCode NOTIFY changed)
  Q_PROPERTY(int countdown READ countdown NOTIFY changed)
  Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
  Q_PROPERTY(bool canSendCode READ canSendCode NOTIFY changed)
  Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
  Q_PROPERTY(QVariantMap error READ error NOTIFY changed)
  Q_PROPERTY(bool hasNotice READ hasNotice NOTIFY changed)
  Q_PROPERTY(QVariantMap notice READ notice NOTIFY changed)

 public:
  using Field = ChangeEmailController::Field;

  explicit ChangeEmailScreenModel(QObject* parent = nullptr) : QObject(parent) {}

  QString currentEmail() const { return QString::fromStdString(_s.currentEmail); }
  bool submitting() const { return _s.submitting; }
  bool sendingCode() const { return _s.sendingCode; }
  int countdown() const { return _s.countdown; }
  bool canSubmit() const { return _s.canSubmit; }
  bool canSendCode() const { return _s.canSendCode; }
  bool hasError() const { return _s.error.has_value(); }
  QVariantMap error() const;
  // The notice shows only while there is no error.
  bool hasNotice() const { return _s.notice.has_value() && !_s.error.has_value(); }
  QVariantMap notice() const;
  const ChangeEmailSnapshot& snapshot() const { return _s; }

  Q_INVOKABLE void editNewEmail(const QString& text) { _edit(Field::newEmail, text); }
  Q_INVOKABLE void editCode(const QString& text) { _edit(Field::code, text); }
  Q_INVOKABLE void sendCode();
  Q_INVOKABLE void submit();

  void classBegin() override {}
  void componentComplete() override;

 signals:
  void changed();

 private:
  void _edit(Field field, const QString& text);

  ChangeEmailSnapshot _s;
  ControllerLink<ChangeEmailController> _link;
};

}  // namespace talpex
