#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "app/ui/account/credentials/credential_change_controller.h"
#include "app/ui/qt/controller_link.h"

namespace talpex {

// A credential page's state for QML: the buttons' states, the countdown,
// the error and notice boxes, and the intents. The fields belong to QML,
// which sends every edit here. The e-mail and password pages' models are
// this with their rules and edits.
class CredentialChangeScreenModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ANONYMOUS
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
  using Field = CredentialChangeController::Field;

  CredentialChangeScreenModel(CredentialChangeRules (*rules)(), QObject* parent)
      : QObject(parent), _rules(rules) {}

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
  const CredentialChangeSnapshot& snapshot() const { return _s; }

  Q_INVOKABLE void sendCode();
  Q_INVOKABLE void submit();

  void classBegin() override {}
  void componentComplete() override;

 signals:
  void changed();

 protected:
  void edit(Field field, const QString& text);

 private:
  CredentialChangeRules (*_rules)();
  CredentialChangeSnapshot _s;
  ControllerLink<CredentialChangeController> _link;
};

}  // namespace talpex
