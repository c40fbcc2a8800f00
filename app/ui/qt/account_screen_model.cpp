/*
 * Carries the account page's state and intents between QML and an AccountController: once the link
 * is open, snapshots replace the model's copy, and what the page asks for is posted as a call on
 * the controller.
 */
#include "app/ui/qt/account_screen_model.h"

#include <QPointer>

#include <utility>

namespace talpex {

void AccountScreenModel::componentComplete() {
  QPointer<AccountScreenModel> self(this);
  _link.open(
      [](AppShell& shell) { return AccountController::create(shell.screenParts()); },
      [](const AccountSnapshot& snapshot) { return snapshot; },
      [self](const AccountSnapshot& snapshot) {
        if (!self) return;
        // Stored before the signal, because bindings read email() again from _s when changed()
        // fires.
        self->_s = snapshot;
        emit self->changed();
      });
}

void AccountScreenModel::firstFrame() {
  _link.post([](AccountController& c) { c.firstFrame(); });
}

void AccountScreenModel::renew() {
  _link.post([](AccountController& c) { c.renew(); });
}

void AccountScreenModel::openAccountSettings() {
  _link.post([](AccountController& c) { c.openAccountSettings(); });
}

void AccountScreenModel::openReferral() {
  _link.post([](AccountController& c) { c.openReferral(); });
}

void AccountScreenModel::openAbout() {
  _link.post([](AccountController& c) { c.openAbout(); });
}

}  // namespace talpex
