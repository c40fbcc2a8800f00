#include "app/ui/account/account_controller.h"

#include <utility>

#include "app/core/runtime/spawn.h"
#include "app/features/auth/data/auth_repository.h"
#include "app/ui/frame/site_pages.h"

namespace talpex {

std::shared_ptr<AccountController> AccountController::create(Options options) {
  auto controller = std::shared_ptr<AccountController>(new AccountController(std::move(options)));
  auto* self = controller.get();
  const auto& auth = self->_o.state->auth()->state();
  self->_onAuth(auth.get());
  self->_authListener = auth.listen([self](const AuthState&, const AuthState& next) { self->_onAuth(next); });
  return controller;
}

AccountController::AccountController(Options options) : _o(std::move(options)) {}

void AccountController::firstFrame() {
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
  AccountSnapshot next;
  if (state.profile()) next.email = state.profile()->email;
  _page.publish(std::move(next));
}

void AccountController::renew() {
  if (_page.shown()) spawn::start(_o.state->executor(), openPricing());
}

Task<void> AccountController::openPricing() {
  auto self = shared_from_this();
  // A repository of its own over the one backend client, for this request.
  SitePages::TokenSource tokens = [state = _o.state] {
    return spawn::invoke([account = std::make_shared<AuthRepository>(state->apiClient(), state->identity())]()
                             -> Task<std::string> {
      auto token = account->getSsoToken();
      co_return co_await std::move(token);
    });
  };
  SitePages pages = _o.siteUrl.empty() ? SitePages(*_o.urls, std::move(tokens))
                                       : SitePages(*_o.urls, _o.siteUrl, std::move(tokens));
  auto open = pages.openWithSso(SitePages::kPricing, [console = _o.console](const std::string& error) {
    debug_console::say(console, "SSO token error: " + error);
  });
  co_await std::move(open);
}

void AccountController::openAccountSettings() { _push(RootNavigator::Pages::accountSettings); }

void AccountController::openReferral() { _push(RootNavigator::Pages::referral); }

void AccountController::openAbout() { _push(RootNavigator::Pages::about); }

void AccountController::_push(const char* page) {
  if (_page.shown()) _o.navigator->push(page);
}

}  // namespace talpex
