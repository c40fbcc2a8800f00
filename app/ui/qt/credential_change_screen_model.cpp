/*
 * Carries a credential page's state and intents between QML and a controller on the engine loop,
 * with the rules function choosing which credential is changed. Snapshots replace the state in one
 * step and a single signal refreshes the properties. Intents are queued, so they return before the
 * controller has acted.
 */
#include "app/ui/qt/credential_change_screen_model.h"

#include <QPointer>

#include <utility>

#include "app/ui/qt/ui_text_variant.h"

namespace talpex {

void CredentialChangeScreenModel::componentComplete() {
  QPointer<CredentialChangeScreenModel> self(this);
  // The rules pointer is copied into the closure and called on the engine loop, so that thread
  // never touches this GUI object.
  _link.open(
      [rules = _rules](AppShell& shell) {
        return CredentialChangeController::create(
            {&shell.engine().state(), &shell.navigator(), &shell.messenger(), rules()});
      },
      [](const CredentialChangeSnapshot& snapshot) { return snapshot; },
      [self](const CredentialChangeSnapshot& snapshot) {
        if (!self) return;
        self->_s = snapshot;
        emit self->changed();
      });
}

QVariantMap CredentialChangeScreenModel::error() const {
  return _s.error ? ui_text_variant::of(*_s.error) : QVariantMap{};
}

QVariantMap CredentialChangeScreenModel::notice() const {
  return _s.notice ? ui_text_variant::of(*_s.notice) : QVariantMap{};
}

void CredentialChangeScreenModel::edit(Field field, const QString& text) {
  _link.post([field, text = text.toStdString()](CredentialChangeController& c) { c.edit(field, text); });
}

void CredentialChangeScreenModel::sendCode() {
  _link.post([](CredentialChangeController& c) { c.sendCode(); });
}

void CredentialChangeScreenModel::submit() {
  _link.post([](CredentialChangeController& c) { c.submit(); });
}

}  // namespace talpex
