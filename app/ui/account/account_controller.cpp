/*
 * Feeds the account page its snapshot and carries out its entries. Sign-in state flows from the
 * auth listener through _onAuth() into _page, while the entries go out to the navigator or, for
 * renewal, to a spawned task. Both directions check _page.shown(), so after detach() late state
 * changes and presses do nothing.
 */
#include "app/ui/account/account_controller.h"

#include <utility>

#include "app/core/runtime/spawn.h"

namespace talpex {

std::shared_ptr<AccountController> AccountController::create(ScreenParts parts) {
  auto controller = std::shared_ptr<AccountController>(new AccountController(std::move(parts)));
  auto* self = controller.get();
  // The current state is read once by hand, so the page has its address before the first change
  // arrives.
  const auto& auth = self->_o.state->auth()->state();
  self->_onAuth(auth.get());
  self->_authListener = auth.listen([self](const AuthState&, const AuthState& next) { self->_onAuth(next); });
  return controller;
}

AccountController::AccountController(ScreenParts parts) : _o(std::move(parts)) {}

void AccountController::firstFrame() {
  // A call while the page is hidden leaves _opened false, so it does not use up the one load.
  if (_opened || !_page.shown()) return;
  _opened = true;
  spawn::start(_o.state->executor(), _loadOnFirstFrame());
}

void AccountController::detach() {
  _page.hide();
  _authListener.reset();
}

Task<void> AccountController::_loadOnFirstFrame() {
  auto self = shared_from_this();
  // Not awaited: the address comes through the sign-in state when it arrives.
  spawn::start(_o.state->executor(), _o.state->auth()->ensureProfileLoaded());
  auto load = _o.state->subscription()->loadSubscription(true);
  co_await std::move(load);
}

void AccountController::_onAuth(const AuthState& state) {
  if (!_page.shown()) return;
  // Starts from the defaults, so losing the profile brings the address back to kNoAddress.
  AccountSnapshot next;
  if (state.profile()) next.email = state.profile()->email;
  _page.publish(std::move(next));
}

void AccountController::renew() {
  if (_page.shown()) spawn::start(_o.state->executor(), openPricing());
}

Task<void> AccountController::openPricing() {
  auto self = shared_from_this();
  auto open = _o.openWithHandOff(SitePages::kPricing);
  co_await std::move(open);
}

void AccountController::openAccountSettings() { _push(RootNavigator::Pages::accountSettings); }

void AccountController::openReferral() { _push(RootNavigator::Pages::referral); }

void AccountController::openAbout() { _push(RootNavigator::Pages::about); }

void AccountController::_push(const char* page) {
  if (_page.shown()) _o.navigator->push(page);
}

}  // namespace talpex
