#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/ui/qt/credential_change_screen_model.h"

namespace talpex {

// The password change page's model: the current, new and repeated passwords
// and the code.
// The base named in full: the QML type registry links the base's properties
// only by that name.
class ChangePasswordScreenModel : public talpex::CredentialChangeScreenModel {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit ChangePasswordScreenModel(QObject* parent = nullptr)
      : CredentialChangeScreenModel(&credential_change_rules::password, parent) {}

  Q_INVOKABLE void editCurrent(const QString& text) { edit(Field::current, text); }
  Q_INVOKABLE void editNew(const QString& text) { edit(Field::next, text); }
  Q_INVOKABLE void editConfirm(const QString& text) { edit(Field::confirm, text); }
  Q_INVOKABLE void editCode(const QString& text) { edit(Field::code, text); }
};

}  // namespace talpex
