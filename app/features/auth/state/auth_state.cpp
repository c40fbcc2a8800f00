/*
 * Builds the named sign-in states from an empty signed-out value and derives changed copies,
 * leaving the source state untouched.
 */
#include "app/features/auth/state/auth_state.h"

namespace talpex {

AuthState AuthState::signedOut() { return AuthState(); }

AuthState AuthState::restored() {
  AuthState s;
  s._isAuthenticated = true;
  return s;
}

AuthState AuthState::signedIn(LoginResponse response, std::optional<UserProfile> profile) {
  AuthState s;
  s._isAuthenticated = true;
  s._loginResponse = std::move(response);
  s._profile = std::move(profile);
  return s;
}

AuthState AuthState::failed(std::string error) {
  AuthState s;
  s._error = std::move(error);
  return s;
}

AuthState AuthState::copyWith(Changes c) const {
  AuthState next = *this;
  if (c.isLoading) next._isLoading = *c.isLoading;
  // Tests given() and not the value, since a given std::nullopt must clear the error: "x" becomes
  // none, while an omitted error stays "x".
  if (c.error.given()) next._error = c.error.value();
  if (c.profile.given()) next._profile = c.profile.value();
  if (c.successMessage.given()) next._successMessage = c.successMessage.value();
  return next;
}

}  // namespace talpex
