#include "app/ui/login/login_controller.h"

#include <utility>

#include "app/core/runtime/awaited.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"
#include "app/core/runtime/utf_text.h"
#include "app/core/utils/credential_storage.h"
#include "app/features/update/data/update_prompt_policy.h"
#include "app/features/update/data/update_service.h"
#include "app/l10n/api_error_text.h"
#include "app/ui/login/login_form.h"

namespace talpex {

namespace {

constexpr const char* kDeviceLimitCode = "DEVICE_LIMIT_EXCEEDED";

}  // namespace

std::optional<LoginSnapshot> LoginPageProjection::operator()(const LoginSnapshot& next) const {
  LoginSnapshot untyped = next;
  untyped.email.clear();
  untyped.password.clear();
  const bool fill = !*_last || (*_last)->fillRevision != next.fillRevision;
  if (!fill && untyped == **_last) return std::nullopt;
  *_last = untyped;
  return fill ? next : untyped;
}

std::shared_ptr<LoginController> LoginController::create(Options options) {
  return std::shared_ptr<LoginController>(new LoginController(std::move(options)));
}

LoginController::LoginController(Options options)
    : _o(std::move(options)), _offer(*_o.state, _o.updates, [this] {
        if (_page.shown()) _publish();
      }) {}

LoginController::~LoginController() = default;

void LoginController::firstFrame() {
  if (_opened || !_page.shown()) return;
  _opened = true;
  // The start-up benchmark's mark: the sign-in page is on the screen.
  _say("login: first frame");
  if (!_o.message.empty()) _showError(UiText::verbatim(_o.message));
  spawn::start(_o.state->executor(), _initLoginScreen());
}

void LoginController::detach() {
  _page.hide();
  _offer.close();
  for (auto& timer : _toastTimers) timer->cancel();
  _toastTimers.clear();
}

void LoginController::editEmail(std::string text, std::uint64_t revision) {
  if (!_page.shown() || revision < _page.s.fillRevision) return;
  _page.s.email = std::move(text);
  _publish();
}

void LoginController::editPassword(std::string text, std::uint64_t revision) {
  if (!_page.shown() || revision < _page.s.fillRevision) return;
  _page.s.password = std::move(text);
  _publish();
}

void LoginController::setRememberMe(bool on) {
  if (!_page.shown()) return;
  _page.s.rememberMe = on;
  _publish();
}

void LoginController::setAutoLogin(bool on) {
  if (!_page.shown()) return;
  _page.s.autoLogin = on;
  _publish();
}

void LoginController::signIn() {
  if (_page.shown()) spawn::start(_o.state->executor(), _handleLogin());
}

void LoginController::dismissDeviceLimit() {
  if (!_page.shown()) return;
  _page.s.deviceLimitMessage.reset();
  _publish();
}

void LoginController::updateLater() {
  if (!_page.shown() || !_offer.version()) return;
  _offer.later();
  _publish();
}

void LoginController::updateNow() {
  if (_page.shown()) _offer.install();
}

void LoginController::openRegister() { _openPage(kRegisterPath); }

void LoginController::openForgotPassword() { _openPage(kForgotPasswordPath); }

void LoginController::_openPage(const char* path) {
  if (!_page.shown() || !_o.site) return;
  // Nobody is signed in yet: the page opens directly, without the hand-off.
  spawn::start(_o.state->executor(), spawn::invoke([site = _o.site, path = std::string(path)]() -> Task<void> {
                 auto open = site->openDirect(path);
                 co_await std::move(open);
               }));
}

Task<void> LoginController::_initLoginScreen() {
  auto self = shared_from_this();
  // Started, not awaited: the connections are warm by the time the user signs in.
  _o.state->auth()->warmUpSignIn();
  auto check = _checkUpdate();
  co_await std::move(check);
  if (!_page.shown()) co_return;
  auto load = _loadSavedCredentials();
  co_await std::move(load);
}

Task<void> LoginController::_checkUpdate() {
  auto self = shared_from_this();
  UpdatePromptPolicy::markCheckAttempt();
  UpdateService::Options options;
  options.clock = &_o.state->clock();
  options.console = _o.console;
  auto service =
      UpdateService::forApiClient(_o.state->apiClient(), _o.state->effectiveLocale().get(), std::move(options));
  // Never fails: a failed or late check is a failed result and shows nothing.
  auto check = service->checkUpdate(kUpdateCheckLimit);
  const auto result = co_await std::move(check);
  if (!_page.shown() || result.status != UpdateCheckStatus::available || !result.data) co_return;
  auto ask = UpdatePromptPolicy::shouldPrompt(*result.data);
  const bool prompt = co_await std::move(ask);
  if (!prompt || !_page.shown()) co_return;
  UpdatePromptPolicy::markShown(*result.data);
  _updateShown = true;
  _offer.offer(*result.data);
  _publish();
}

Task<void> LoginController::_loadSavedCredentials() {
  auto self = shared_from_this();
  const auto store = _preferences();
  const auto savedEmail = store->getString(kSavedEmailKey);
  const bool autoLogin = store->getBool(kAutoLoginKey).value_or(false);
  const bool rememberMe = store->getBool(kRememberMeKey).value_or(true);
  std::optional<std::string> password;
  const bool haveEmail = savedEmail && !savedEmail->empty();
  if (haveEmail) {
    try {
      auto read = CredentialStorage::read(kSavedPasswordKey);
      password = co_await std::move(read);
    } catch (...) {
      _say("Failed to read password: " + errors::describe(std::current_exception()));
      password.reset();
    }
  }
  if (!_page.shown()) co_return;
  // One change: the fields (when there is something to put in them) and the boxes.
  if (haveEmail || password) ++_page.s.fillRevision;
  if (haveEmail) _page.s.email = *savedEmail;
  if (password) _page.s.password = *password;
  _page.s.rememberMe = rememberMe;
  _page.s.autoLogin = autoLogin;
  _publish();
  if (autoLogin && password && !_updateShown) {
    auto login = _handleLogin();
    co_await std::move(login);
  }
}

Task<void> LoginController::_handleLogin() {
  auto self = shared_from_this();
  // One attempt at a time: the automatic sign-in may come while the user's
  // runs, and two attempts would interleave their token and preference
  // writes (the stored e-mail, password and token of different accounts).
  if (_page.s.busy || !_page.shown()) co_return;
  std::string email = utf_text::trimUnicode(_page.s.email);
  std::string password = _page.s.password;
  if (email.empty() || password.empty()) {
    _showError(UiText::of("errorEnterEmailPassword"));
    co_return;
  }
  if (!login_form::emailPatternMatches(email)) {
    _showError(UiText::of("errorInvalidEmail"));
    co_return;
  }
  _page.s.busy = true;
  _publish();

  auto login = awaited::failure(_o.state->auth()->login(email, password));
  const std::exception_ptr failure = co_await std::move(login);
  if (failure) {
    if (!_page.shown()) co_return;
    _showLoginFailure(failure);
    _page.s.busy = false;
    _publish();
    co_return;
  }
  if (_page.shown()) {
    _page.s.busy = false;
    _publish();
  }
  // Stored even when the page has gone meanwhile.
  auto store = _storeCredentials(std::move(email), std::move(password));
  co_await std::move(store);
  _navigateToHome();
}

void LoginController::_showLoginFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const HttpError& error) {
    if (!error.response()) {
      // No answer, or an envelope error under a success status, which the
      // account data layer raises without the response.
      _showError(UiText::of("errorNetworkConnection"));
    } else if (api_error_text::extractErrorCode(error) == kDeviceLimitCode) {
      _page.s.deviceLimitMessage = _deviceLimitMessage(error);
      _publish();
    } else {
      _showError(api_error_text::resolveApiErrorText(error, "errorEmailOrPassword"));
    }
  } catch (...) {
    // Anything else, also a failure after the backend answered (the token store).
    _showError(UiText::of("errorLoginFailed"));
  }
}

UiText LoginController::_deviceLimitMessage(const HttpError& error) {
  const auto body = api_error_text::errorBodyObject(error);
  const auto limit = body ? login_form::deviceLimitOf(*body) : std::nullopt;
  if (!limit || *limit < 1) return UiText::of("errorDeviceLimit");
  return UiText::of("deviceLimitExceededN", {{"limit", *limit}});
}

void LoginController::_showError(UiText text) {
  if (!_page.shown()) return;
  _page.s.toast = text;
  _publish();
  std::erase_if(_toastTimers, [](const auto& timer) { return !timer->armed(); });
  auto timer = std::make_unique<TickTimer>(_o.state->clock(), _o.state->executor());
  // A later, different text outlives this timer; the same text set again
  // goes with the earliest one.
  timer->once(kToastFor, [this, text = std::move(text)] {
    if (!_page.shown() || _page.s.toast != text) return;
    _page.s.toast.reset();
    _publish();
  });
  _toastTimers.push_back(std::move(timer));
}

Task<void> LoginController::_storeCredentials(std::string email, std::string password) {
  auto self = shared_from_this();
  const auto store = _preferences();
  try {
    // The boxes as they are now: a box changed while the attempt ran counts.
    const bool rememberMe = _page.s.rememberMe;
    const bool autoLogin = _page.s.autoLogin;
    if (rememberMe) {
      auto remember = store->setBool(kRememberMeKey, true);
      co_await std::move(remember);
      auto keepEmail = store->setString(kSavedEmailKey, std::move(email));
      co_await std::move(keepEmail);
      auto keepPassword = _savePassword(std::move(password));
      co_await std::move(keepPassword);
    } else {
      // The password goes first: a preference write that fails must not
      // leave it stored against the user's choice.
      auto forgetPassword = CredentialStorage::remove(kSavedPasswordKey);
      co_await std::move(forgetPassword);
      auto remember = store->setBool(kRememberMeKey, false);
      co_await std::move(remember);
      auto forgetEmail = store->remove(kSavedEmailKey);
      co_await std::move(forgetEmail);
    }
    auto automatic = store->setBool(kAutoLoginKey, autoLogin);
    co_await std::move(automatic);
    // Linux has no autofill service, so there is no autofill context to end.
  } catch (...) {
    _say("Failed to save credentials after login: " + errors::describe(std::current_exception()));
  }
}

Task<void> LoginController::_savePassword(std::string password) {
  auto write = CredentialStorage::write(kSavedPasswordKey, std::move(password));
  co_await std::move(write);
}

void LoginController::_navigateToHome() {
  if (_page.shown()) _o.navigator->replaceTop(RootNavigator::Pages::home);
}

std::shared_ptr<Preferences> LoginController::_preferences() const {
  return _o.preferences ? _o.preferences() : _o.state->preferences();
}

void LoginController::_publish() {
  _page.s.pendingUpdate = _offer.version();
  _page.s.updateDialog = _offer.dialog();
  _page.publish();
}

}  // namespace talpex
