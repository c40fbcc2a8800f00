/*
 * Ties the e-mail change page to its controller on the engine loop. Snapshots return to the GUI
 * thread and replace the page state as a whole, while edits and button presses are posted the
 * other way in call order. An intent made before componentComplete() has opened the link is
 * dropped.
 */
#include "app/ui/qt/change_email_screen_model.h"

#include <QPointer>

#include <utility>

#include "app/ui/qt/ui_text_variant.h"

namespace talpex {

void ChangeEmailScreenModel::componentComplete() {
  QPointer<ChangeEmailScreenModel> self(this);
  _link.open(
      [](AppShell& shell) {
        return ChangeEmailController::create({&shell.engine().state(), &shell.navigator(), &shell.messenger()});
      },
      [](const ChangeEmailSnapshot& snapshot) { return snapshot; },
      [self](const ChangeEmailSnapshot& snapshot) {
        if (!self) return;
        self->_s = snapshot;
        emit self->changed();
      });
}

QVariantMap ChangeEmailScreenModel::error() const { return _s.error ? ui_text_variant::of(*_s.error) : QVariantMap{}; }

QVariantMap ChangeEmailScreenModel::notice() const {
  return _s.notice ? ui_text_variant::of(*_s.notice) : QVariantMap{};
}

void ChangeEmailScreenModel::_edit(Field field, const QString& text) {
  // Converted here, on the GUI thread, so the queued intent owns its text and does not depend on
  // the caller's reference.
  _link.post([field, text = text.toStdString()](ChangeEmailController& c) { c.edit(field, text); });
}

void ChangeEmailScreenModel::sendCode() {
  _link.post([](ChangeEmailController& c) { c.sendCode(); });
}

void ChangeEmailScreenModel::submit() {
  _link.post([](ChangeEmailController& c) { c.submit(); });
}

}  // namespace talpex
