#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/ui/qt/credential_change_screen_model.h"

namespace talpex {

// The e-mail change page's model: the new address and the code.
// The base named in full: the QML type registry links the base's properties
// only by that name.
class ChangeEmailScreenModel : public talpex::CredentialChangeScreenModel {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit ChangeEmailScreenModel(QObject* parent = nullptr)
      : CredentialChangeScreenModel(&credential_change_rules::email, parent) {}

  Q_INVOKABLE void editNewEmail(const QString& text) { edit(Field::newEmail, text); }
  Q_INVOKABLE void editCode(const QString& text) { edit(Field::code, text); }
};

}  // namespace talpex
