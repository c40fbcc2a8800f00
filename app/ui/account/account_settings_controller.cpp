/*
 * Opens the credential and device pages and runs the sign-out in two stages. logout() puts the
 * confirmation into the snapshot, confirmLogout() acts only while it is there, and performLogout()
 * then runs the shared steps and hands over to the sign-in page. _signingOut marks the run and
 * locks out both cancelling and a second start.
 */
#include "app/ui/account/account_settings_controller.h"

#include <utility>

#include "app/core/runtime/spawn.h"

namespace talpex {

std::shared_ptr<AccountSettingsController> AccountSettingsController::create(Options options) {
  return std::shared_ptr<AccountSettingsController>(new AccountSettingsController(std::move(options)));
}

void AccountSettingsController::openChangePassword() { _push(RootNavigator::Pages::changePassword); }

void AccountSettingsController::openChangeEmail() { _push(RootNavigator::Pages::changeEmail); }

void AccountSettingsController::openDevices() { _push(RootNavigator::Pages::devices); }

void AccountSettingsController::_push(const char* page) {
  if (_page.shown()) _o.navigator->push(page);
}

void AccountSettingsController::logout() { _setConfirm(true); }

void AccountSettingsController::cancelLogout() {
  if (!_signingOut) _setConfirm(false);
}

void AccountSettingsController::_setConfirm(bool on) {
  if (!_page.shown() || _page.snapshot().get().logoutConfirm == on) return;
  _page.publish(AccountSettingsSnapshot{.logoutConfirm = on});
}

void AccountSettingsController::confirmLogout() {
  if (!_page.shown() || _signingOut || !_page.snapshot().get().logoutConfirm) return;
  spawn::start(_o.executor, performLogout());
}

Task<void> AccountSettingsController::performLogout() {
  auto self = shared_from_this();
  // Tested again because this can be called without confirmLogout(). The flag is set before the
  // first co_await, so an overlapping call ends here.
  if (_signingOut) co_return;
  _signingOut = true;
  // Never fails: every step runs, each failure goes to the uncaught handler.
  auto road = sign_out_road::run(_o.steps, kStopFailurePrefix, _o.console);
  co_await std::move(road);
  _signingOut = false;
  // If the page was detached meanwhile, the sign-out has still run to its end; only the change of
  // page is left out.
  if (_page.shown()) _o.navigator->replaceAllWithLogin();
}

}  // namespace talpex
