/*
 * Opens an AccountSettingsController for the QML page and mirrors its snapshots, while the page's
 * intents are posted the other way. The model decides nothing itself: logoutConfirm follows
 * whatever the last snapshot said.
 */
#include "app/ui/qt/account_settings_screen_model.h"

#include <QPointer>

#include <utility>

namespace talpex {

void AccountSettingsScreenModel::componentComplete() {
  QPointer<AccountSettingsScreenModel> self(this);
  _link.open(
      [](AppShell& shell) {
        // The controller's needs are gathered here from the shell, not from the model, so this
        // step does not depend on the model still existing.
        auto& engine = shell.engine();
        AccountSettingsController::Options o;
        o.executor = engine.executor();
        o.navigator = &shell.navigator();
        o.steps = SignOutSteps::of(engine.state(), engine.vpn(), engine.vpnService());
        o.console = engine.console();
        return AccountSettingsController::create(std::move(o));
      },
      [](const AccountSettingsSnapshot& snapshot) { return snapshot; },
      [self](const AccountSettingsSnapshot& snapshot) {
        // The model may be gone when a snapshot arrives; the guard pointer is null then.
        if (!self) return;
        self->_s = snapshot;
        emit self->changed();
      });
}

void AccountSettingsScreenModel::openChangePassword() {
  _link.post([](AccountSettingsController& c) { c.openChangePassword(); });
}

void AccountSettingsScreenModel::openChangeEmail() {
  _link.post([](AccountSettingsController& c) { c.openChangeEmail(); });
}

void AccountSettingsScreenModel::openDevices() {
  _link.post([](AccountSettingsController& c) { c.openDevices(); });
}

// Like the other intents this leaves _s alone, so the page sees a change only with the next
// snapshot.
void AccountSettingsScreenModel::logout() {
  _link.post([](AccountSettingsController& c) { c.logout(); });
}

void AccountSettingsScreenModel::cancelLogout() {
  _link.post([](AccountSettingsController& c) { c.cancelLogout(); });
}

void AccountSettingsScreenModel::confirmLogout() {
  _link.post([](AccountSettingsController& c) { c.confirmLogout(); });
}

}  // namespace talpex
