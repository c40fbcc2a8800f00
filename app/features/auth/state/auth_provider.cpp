/*
 * Runs the account session and publishes each change through _state. Signing in, restoring,
 * signing out and a refused token each raise _session; the background check remembers the number
 * it started with and drops its result when that has changed. A profile fetched by that check
 * leads on to a token refresh, which _isRefreshing keeps to one at a time. The refresh does not
 * look at _session: it reads the stored token again before saving the new one. Public methods hold
 * `self`, so the notifier stays alive while they are suspended.
 */
#include "app/features/auth/state/auth_provider.h"

#include <array>

#include "app/core/api/api_request_error.h"
#include "app/core/runtime/awaited.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"
#include "app/core/runtime/time_stamp.h"
#include "app/core/utils/jwt_expiry.h"
#include "app/core/utils/preferences_facility.h"

namespace talpex {

namespace auth_provider {

// Decides from its arguments alone, without reading a clock. The expiry is measured on the wall
// clock because the token carries a calendar time; the pause after a failure uses the steady
// clock, so setting the device's time neither shortens nor lengthens it.
bool shouldRefreshToken(std::optional<WallTime> expiry, std::optional<SteadyTime> lastFailure, bool rejected,
                        WallTime wallNow, SteadyTime steadyNow) {
  // A token without a readable expiry is never refreshed, nor is one whose refresh the backend has
  // rejected.
  if (!expiry || rejected) return false;
  const auto left = *expiry - wallNow;
  // Both ends are excluded: an expired token is not presented, and one with exactly kRefreshWindow
  // left is not due yet.
  if (left <= WallTime::duration::zero() || left >= kRefreshWindow) return false;
  // Without an earlier failure the refresh is due at once; after one, it is due again from exactly
  // kRefreshBackoff on.
  return !lastFailure || steadyNow - *lastFailure >= kRefreshBackoff;
}

}  // namespace auth_provider

namespace {

using namespace std::chrono_literals;

// The pauses between validation attempts. None follows the last attempt, so the array needs at
// least kValidationAttempts - 1 entries; raising that constant means adding waits here.
constexpr std::array<Duration, 2> kValidationWaits{1s, 3s};

// The request client's error, when that is what failed.
std::optional<ApiRequestError> requestError(const std::exception_ptr& failure) {
  // An exception_ptr can't be inspected directly, so it is thrown again and caught by type.
  // `failure` must not be null.
  try {
    std::rethrow_exception(failure);
  } catch (const ApiRequestError& e) {
    return e;
  } catch (...) {
    return std::nullopt;
  }
}

// None means that the request failed without any response, as opposed to a response with an error
// status.
std::optional<int> statusOf(const ApiRequestError& e) {
  if (!e.response()) return std::nullopt;
  return e.response()->status;
}

std::string statusText(const ApiRequestError& e) {
  const auto status = statusOf(e);
  return status ? std::to_string(*status) : "null";
}

// A refusal of the token itself: 401 or 403 with a data map that holds
// `errorCode` or `code`.
bool refusesToken(const ApiRequestError& e) {
  const auto status = statusOf(e);
  // An empty status differs from both numbers, so an error without a response also returns false
  // here.
  if (status != 401 && status != 403) return false;
  const Json& data = e.data();
  // Without one of these keys, a 403 with a plain text body, for example, counts as an ordinary
  // failure: it is retried and does not end the session.
  return data.is_object() && (data.contains("errorCode") || data.contains("code"));
}

// The `errorCode` of a 401 with a data map; none otherwise.
std::optional<Json> rejectionCode(const ApiRequestError& e) {
  // Narrower than refusesToken: a 403 does not count, and neither does a body with only `code`.
  if (statusOf(e) != 401 || !e.data().is_object()) return std::nullopt;
  const auto it = e.data().find("errorCode");
  if (it == e.data().end()) return std::nullopt;
  return *it;
}

std::string expiryText(const std::optional<WallTime>& expiry) {
  return expiry ? time_stamp::localIso8601(*expiry) : "null";
}

}  // namespace

// The notifier must be owned by a shared_ptr from the start, since its coroutines call
// shared_from_this(), which throws without such an owner.
std::shared_ptr<AuthNotifier> AuthNotifier::create(Executor executor, Options options) {
  return std::shared_ptr<AuthNotifier>(new AuthNotifier(std::move(executor), std::move(options)));
}

// Members are initialised in the order of their declaration, not of this list. _clock reads
// _options, and _repository reads _options and _apiClient, so those must stay declared first.
AuthNotifier::AuthNotifier(Executor executor, Options options)
    : _executor(std::move(executor)),
      _options(std::move(options)),
      _clock(_options.clock ? *_options.clock : Clock::system()),
      _apiClient(_options.apiClient),
      _repository(_options.repository ? _options.repository : std::make_shared<AuthRepository>(_apiClient)) {}

// --- Sign-in and restore -----------------------------------------------------

void AuthNotifier::warmUpSignIn() { _apiClient->warmUpEdgeIps(); }

Task<void> AuthNotifier::login(std::string email, std::string password) {
  auto self = shared_from_this();
  // Awaited before anything changes: if renewing fails, the exception leaves with the session
  // number and the state untouched.
  auto renew = _apiClient->renewConnections();
  co_await std::move(renew);
  // From here on, a background check begun for an earlier session discards its answer.
  ++_session;
  _state.set(_state.get().copyWith({.isLoading = true, .error = std::nullopt, .successMessage = std::nullopt}));
  auto signIn = awaited::outcome(_signIn(std::move(email), std::move(password)));
  auto answer = co_await std::move(signIn);
  if (answer.failure) {
    // The failure goes out twice: as a state for listeners and as an exception for the caller.
    // outcome() hands it over as a value, so the state can be set before the rethrow.
    _state.set(AuthState::failed(errors::describe(answer.failure)));
    std::rethrow_exception(answer.failure);
  }
  // Runs after _signIn has saved the token, which the profile request needs. A failed fetch does
  // not undo the sign-in; the state is then set without a profile.
  auto fetch = _maybeFetchProfile();
  auto profile = co_await std::move(fetch);
  _state.set(AuthState::signedIn(std::move(*answer.value), std::move(profile)));
}

// Saving the token is part of signing in: if saveToken fails, login reports the whole attempt as
// failed.
Task<LoginResponse> AuthNotifier::_signIn(std::string email, std::string password) {
  auto call = _repository->login(std::move(email), std::move(password));
  auto answer = co_await std::move(call);
  auto save = _apiClient->saveToken(answer.accessToken);
  co_await std::move(save);
  co_return answer;
}

// True means only that a token was stored. The state is set to restored without waiting for the
// backend, so the app can start offline, and the check in the background may still sign the user
// out.
Task<bool> AuthNotifier::restoreSession() {
  auto self = shared_from_this();
  auto read = _readToken();
  const auto token = co_await std::move(read);
  if (!token || token->empty()) co_return false;
  // Raised before the check is started, because the check takes its own copy of the number when it
  // runs.
  ++_session;
  _state.set(AuthState::restored());
  spawn::start(_executor, _validateTokenInBackground());
  co_return true;
}

// Does nothing when signed out or when a profile is there. Otherwise it runs the same check as
// restoreSession but waits for it, retries included, and that check may end the session.
Task<void> AuthNotifier::ensureProfileLoaded() {
  auto self = shared_from_this();
  if (!_state.get().isAuthenticated() || _state.get().profile()) co_return;
  auto validate = _validateTokenInBackground();
  co_await std::move(validate);
}

// Swallows a failure: an empty result means that the profile could not be fetched.
Task<std::optional<UserProfile>> AuthNotifier::_maybeFetchProfile() {
  auto self = shared_from_this();
  auto fetch = awaited::outcome(_repository->fetchProfile());
  auto profile = co_await std::move(fetch);
  co_return std::move(profile.value);
}

Task<void> AuthNotifier::_validateTokenInBackground() {
  auto self = shared_from_this();
  // Compared after the fetch and after each pause. A sign-out or new sign-in in between changes
  // _session, and the loop ends without touching the newer state.
  const auto session = _session;
  for (int attempt = 1;; ++attempt) {
    auto fetch = awaited::outcome(_repository->fetchProfile());
    auto profile = co_await std::move(fetch);
    const std::exception_ptr failure = profile.failure;
    // An answer for a session that has ended since belongs to nobody.
    if (_session != session) co_return;
    if (!failure) {
      _state.set(_state.get().copyWith({.profile = std::move(*profile.value)}));
      // The backend has just accepted the token, so this is the moment to see whether it needs
      // renewing. The refresh runs on its own and does not hold up whoever awaits the check.
      spawn::start(_executor, refreshTokenIfDue());
      co_return;
    }
    const auto refused = requestError(failure);
    if (refused && refusesToken(*refused)) {
      // Raising the number first ends other running checks. Say it goes from 4 to 5: if a sign-in
      // makes it 6 while the token is being cleared, the comparison below fails and the sign-in's
      // state is not overwritten by signed out.
      const auto signedOut = ++_session;
      auto clear = _apiClient->clearToken();
      co_await std::move(clear);
      if (_session == signedOut) _state.set(AuthState::signedOut());
      co_return;
    }
    // Running out of attempts is no proof against the token, so the session stays and only a
    // console line is written.
    if (attempt == kValidationAttempts) {
      if (refused) {
        _say("[Auth] _validateTokenInBackground: network error after retries (" +
             std::string(http_error::kindName(refused->kind())) + ", status=" + statusText(*refused) +
             "), keeping session.");
      } else {
        _say("[Auth] _validateTokenInBackground: unexpected " + errors::describe(failure) +
             " after retries, keeping session.");
      }
      co_return;
    }
    // Attempt 1 uses index 0 and waits 1 s, attempt 2 uses index 1 and waits 3 s. The last attempt
    // has returned above, so the index stays in range.
    auto wait = _clock.sleepFor(kValidationWaits[attempt - 1]);
    co_await std::move(wait);
    if (_session != session) co_return;
  }
}

// --- Token refresh -----------------------------------------------------------

Task<void> AuthNotifier::refreshTokenIfDue() {
  auto self = shared_from_this();
  // Taken before the first await, so overlapping callers never both refresh.
  if (!_state.get().isAuthenticated() || _isRefreshing) co_return;
  _isRefreshing = true;
  // Clears the flag on every way out, exceptions included; a flag left set would block all later
  // refreshes. `flag` refers into this notifier, and `self` is declared earlier and so destroyed
  // later, which keeps the object alive until the flag is written.
  struct Release {
    bool& flag;
    ~Release() { flag = false; }
  } release{_isRefreshing};
  auto refresh = _refresh();
  co_await std::move(refresh);
}

// Failures end here and never reach the caller of refreshTokenIfDue. `presented` lives in this
// frame because _refreshOnce fills it through a reference and it is still needed after that
// coroutine has thrown.
Task<void> AuthNotifier::_refresh() {
  auto self = shared_from_this();
  std::string presented;
  auto refresh = awaited::failure(_refreshOnce(presented));
  const std::exception_ptr failure = co_await std::move(refresh);
  if (failure) _noteRefreshFailure(failure, presented);
}

Task<void> AuthNotifier::_refreshOnce(std::string& presented) {
  auto read = _readToken();
  const auto token = co_await std::move(read);
  if (!token || token->empty()) co_return;
  // A rejection is tied to the exact token text, so a token from a new sign-in is not held back by
  // the rejection of an older one.
  const bool due = auth_provider::shouldRefreshToken(jwt_expiry::jwtExpiry(*token), _lastRefreshFailureAt,
                                                     _rejectedToken == *token, _clock.wallNow(), _clock.steadyNow());
  if (!due) co_return;
  // Set just before the request. It stays empty if reading the token fails, and such a failure
  // starts the pause as well.
  presented = *token;
  auto call = _repository->refreshToken();
  const auto answer = co_await std::move(call);
  // Read again because the stored token may have changed while the request was under way. Saving
  // without this check could bring back a session the user has ended or overwrite a newer token.
  auto reread = _readToken();
  const auto current = co_await std::move(reread);
  // A sign-out or a new sign-in happened meanwhile: the answer is stale.
  if (current != presented) co_return;
  auto save = _apiClient->saveToken(answer.accessToken);
  co_await std::move(save);
  // Reset only after the save has worked; a failed save therefore counts as a failed refresh and
  // starts the pause.
  _lastRefreshFailureAt.reset();
  _say("[Auth] token refreshed, new exp=" + expiryText(jwt_expiry::jwtExpiry(answer.accessToken)));
}

// Sorts a failed refresh three ways. DEVICE_REVOKED records nothing; any other `errorCode` on a
// 401 blocks this one token for good; everything else, such as a timeout or a 500, only starts the
// pause before the next try.
void AuthNotifier::_noteRefreshFailure(const std::exception_ptr& failure, const std::string& presented) {
  const auto error = requestError(failure);
  if (error) {
    if (const auto code = rejectionCode(*error)) {
      // A revoked device is the shell's business; the client has reported it.
      if (code->is_string() && code->get<std::string>() == "DEVICE_REVOKED") return;
      // The code may be any JSON value: a text is shown as it is, and a number such as 42 is
      // dumped as "42".
      const std::string text = code->is_string() ? code->get<std::string>() : code->dump();
      _say("[Auth] token refresh rejected (" + text + "), using it until expiry");
      // The token stays stored and in use. Only its refresh stops, as shouldRefreshToken gets
      // `rejected` as true while this token is the current one.
      _rejectedToken = presented;
      return;
    }
    _say("[Auth] token refresh failed (" + std::string(http_error::kindName(error->kind())) + ", " +
         statusText(*error) + "), retry in 1 h");
  } else {
    _say("[Auth] token refresh failed (" + errors::describe(failure) + "), retry in 1 h");
  }
  // Steady time, to match the comparison in shouldRefreshToken.
  _lastRefreshFailureAt = _clock.steadyNow();
}

// --- Sign-out and account changes ---------------------------------------------

Task<void> AuthNotifier::logout() {
  auto self = shared_from_this();
  // Raised before the first await, so a check that finishes while the token is being cleared can't
  // set its profile on the state.
  ++_session;
  auto clear = _apiClient->clearToken();
  co_await std::move(clear);
  // The token is gone: the state reads signed out whatever the preference
  // write does, and a failed write is passed on after it.
  auto store = awaited::failure(_preferences()->setBool(autoLoginKey, false));
  const std::exception_ptr failure = co_await std::move(store);
  _state.set(AuthState::signedOut());
  if (failure) std::rethrow_exception(failure);
}

Task<VerificationCodeResponse> AuthNotifier::sendChangeEmailCode(std::string newEmail) {
  auto self = shared_from_this();
  auto call = awaited::outcome(_repository->sendChangeEmailCode(std::move(newEmail)));
  auto answer = co_await std::move(call);
  // _failSending always throws, so answer.value is known to be present on the next line. The same
  // holds for _fail in the two change methods.
  if (answer.failure) _failSending(answer.failure);
  co_return std::move(*answer.value);
}

Task<BasicSuccessResponse> AuthNotifier::changeEmail(std::string newEmail, std::string verificationCode) {
  auto self = shared_from_this();
  // Removes the messages of an earlier attempt before the request, so they are not on show while
  // it runs.
  _state.set(_state.get().copyWith({.error = std::nullopt, .successMessage = std::nullopt}));
  auto call = awaited::outcome(_repository->changeEmail(std::move(newEmail), std::move(verificationCode)));
  auto answer = co_await std::move(call);
  if (answer.failure) _fail(answer.failure);
  // Fetches the profile again, since the one in the state was read before the change. A failed
  // fetch doesn't turn the completed change into an error.
  auto fetch = _maybeFetchProfile();
  auto profile = co_await std::move(fetch);
  _state.set(_state.get().copyWith({.profile = std::move(profile), .successMessage = "Email changed successfully"}));
  co_return std::move(*answer.value);
}

Task<BasicSuccessResponse> AuthNotifier::sendChangePasswordCode() {
  auto self = shared_from_this();
  auto call = awaited::outcome(_repository->sendChangePasswordCode());
  auto answer = co_await std::move(call);
  if (answer.failure) _failSending(answer.failure);
  co_return std::move(*answer.value);
}

Task<BasicSuccessResponse> AuthNotifier::changePassword(std::string currentPassword, std::string newPassword,
                                                        std::string verificationCode) {
  auto self = shared_from_this();
  _state.set(_state.get().copyWith({.error = std::nullopt, .successMessage = std::nullopt}));
  auto call = awaited::outcome(
      _repository->changePassword(std::move(currentPassword), std::move(newPassword), std::move(verificationCode)));
  auto answer = co_await std::move(call);
  if (answer.failure) _fail(answer.failure);
  // Unlike changeEmail, this fetches no profile: UserProfile holds nothing about the password.
  _state.set(_state.get().copyWith({.successMessage = "Password changed successfully"}));
  co_return std::move(*answer.value);
}

// --- Helpers -----------------------------------------------------------------

Task<std::optional<std::string>> AuthNotifier::_readToken() {
  // A reader given in the options takes precedence over the client's stored token, and both
  // _refreshOnce reads and restoreSession go through this choice.
  if (_options.readToken) {
    auto read = _options.readToken();
    co_return co_await std::move(read);
  }
  auto read = _apiClient->getToken();
  co_return co_await std::move(read);
}

std::shared_ptr<Preferences> AuthNotifier::_preferences() const {
  // Asked at each use and not stored, so the preferences are first needed at sign-out.
  return _options.preferences ? _options.preferences() : preferences_facility::instance();
}

// Leaves the success message alone, because its callers have cleared it before the request.
void AuthNotifier::_fail(const std::exception_ptr& failure) {
  _state.set(_state.get().copyWith({.error = errors::describe(failure)}));
  std::rethrow_exception(failure);
}

// The code-sending methods clear nothing beforehand, so an old success message is removed here,
// together with setting the error.
void AuthNotifier::_failSending(const std::exception_ptr& failure) {
  _state.set(_state.get().copyWith({.error = errors::describe(failure), .successMessage = std::nullopt}));
  std::rethrow_exception(failure);
}

void AuthNotifier::_say(const std::string& line) const { debug_console::say(_options.console, line); }

}  // namespace talpex
