/*
 * Runs the password change page against a controller that lives on the engine loop. The GUI side
 * holds just the last snapshot, which the getters read, so an edit or a press shows its effect
 * only when a later snapshot arrives.
 */
#include "app/ui/qt/change_password_screen_model.h"

#include <QPointer>

#include <utility>

#include "app/ui/qt/ui_text_variant.h"

namespace talpex {

void ChangePasswordScreenModel::componentComplete() {
  QPointer<ChangePasswordScreenModel> self(this);
  _link.open(
      [](AppShell& shell) {
        return ChangePasswordController::create({&shell.engine().state(), &shell.navigator(), &shell.messenger()});
      },
      [](const ChangePasswordSnapshot& snapshot) { return snapshot; },
      [self](const ChangePasswordSnapshot& snapshot) {
        if (!self) return;
        // The state is replaced before the signal, because the bindings read the getters again as
        // soon as changed() is emitted.
        self->_s = snapshot;
        emit self->changed();
      });
}

// No error gives an empty map, so the optional is never dereferenced while unset.
QVariantMap ChangePasswordScreenModel::error() const { return _s.error ? ui_text_variant::of(*_s.error) : QVariantMap{}; }

QVariantMap ChangePasswordScreenModel::notice() const {
  return _s.notice ? ui_text_variant::of(*_s.notice) : QVariantMap{};
}

void ChangePasswordScreenModel::_edit(Field field, const QString& text) {
  _link.post([field, text = text.toStdString()](ChangePasswordController& c) { c.edit(field, text); });
}

void ChangePasswordScreenModel::sendCode() {
  _link.post([](ChangePasswordController& c) { c.sendCode(); });
}

void ChangePasswordScreenModel::submit() {
  _link.post([](ChangePasswordController& c) { c.submit(); });
}

}  // namespace talpex
