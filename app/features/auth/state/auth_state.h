#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "app/features/auth/data/login_records.h"
#include "app/features/auth/data/user_profile.h"

namespace talpex {

// The observable sign-in state; immutable, replaced through copyWith or one
// of the named values.
class AuthState {
 public:
  // A nullable argument of copyWith: left out it keeps the old value (the
  // sentinel); given, its value replaces it, so std::nullopt clears it.
  template <typename T>
  class Arg {
   public:
    Arg() = default;
    Arg(std::nullopt_t) : _given(true) {}
    Arg(T value) : _given(true), _value(std::move(value)) {}
    Arg(std::optional<T> value) : _given(true), _value(std::move(value)) {}
    template <typename U = T, typename = std::enable_if_t<std::is_same_v<U, std::string>>>
    Arg(const char* text) : _given(true), _value(std::string(text)) {}
    bool given() const { return _given; }
    const std::optional<T>& value() const { return _value; }

   private:
    bool _given = false;
    std::optional<T> _value;
  };

  // Arguments of copyWith. `isAuthenticated` and `loginResponse` are never
  // changed by it.
  struct Changes {
    std::optional<bool> isLoading{};
    Arg<std::string> error{};
    Arg<UserProfile> profile{};
    Arg<std::string> successMessage{};
  };

  // Not loading, not signed in, all else none; also the initial state.
  static AuthState signedOut();
  // Signed in from a stored token, before the backend confirmed it.
  static AuthState restored();
  // After a successful sign-in.
  static AuthState signedIn(LoginResponse response, std::optional<UserProfile> profile);
  // After a failed sign-in: signed out with the error's text.
  static AuthState failed(std::string error);

  AuthState copyWith(Changes changes) const;

  bool isLoading() const { return _isLoading; }
  bool isAuthenticated() const { return _isAuthenticated; }
  const std::optional<std::string>& error() const { return _error; }
  const std::optional<LoginResponse>& loginResponse() const { return _loginResponse; }
  const std::optional<UserProfile>& profile() const { return _profile; }
  const std::optional<std::string>& successMessage() const { return _successMessage; }

  bool operator==(const AuthState&) const = default;

 private:
  AuthState() = default;

  bool _isLoading = false;
  bool _isAuthenticated = false;
  std::optional<std::string> _error{};
  std::optional<LoginResponse> _loginResponse{};
  std::optional<UserProfile> _profile{};
  std::optional<std::string> _successMessage{};
};

}  // namespace talpex
