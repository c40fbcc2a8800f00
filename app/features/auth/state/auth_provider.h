#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/api/api_client.h"
#include "app/core/runtime/asio.h"
#include "app/core/runtime/clock.h"
#include "app/core/runtime/observable.h"
#include "app/core/utils/debug_console.h"
#include "app/core/utils/preferences.h"
#include "app/features/auth/data/auth_repository.h"
#include "app/features/auth/state/auth_state.h"

namespace talpex {

namespace auth_provider {

// A token is refreshed when less than this is left of it.
inline constexpr std::chrono::hours kRefreshWindow{72};
// The wait after a refresh that failed for a reason other than a rejection.
inline constexpr std::chrono::hours kRefreshBackoff{1};

// Whether a token with this expiry is due for refresh: known, not rejected,
// still valid with less than 72 h left (wall time, as `exp` is), and the last
// failed try (steady time) at least 1 h ago.
bool shouldRefreshToken(std::optional<WallTime> expiry, std::optional<SteadyTime> lastFailure, bool rejected,
                        WallTime wallNow, SteadyTime steadyNow);

}  // namespace auth_provider

// The only writer of the sign-in state: signs in, restores a stored sign-in,
// validates the stored token in the background, refreshes it before it
// expires, signs out and runs the account's e-mail and password changes.
// Lives on the engine loop; create() it, since the work it starts holds it.
class AuthNotifier : public std::enable_shared_from_this<AuthNotifier> {
 public:
  static constexpr const char* autoLoginKey = "auto_login";
  static constexpr int kValidationAttempts = 3;

  struct Options {
    std::shared_ptr<ApiClient> apiClient;
    // Null: a repository over `apiClient`.
    std::shared_ptr<AuthRepository> repository;
    // Empty: preferences_facility::instance().
    std::function<std::shared_ptr<Preferences>()> preferences;
    Clock* clock = nullptr;  // null: Clock::system()
    DebugConsole console;
    // Reads the stored token; empty: ApiClient::getToken. A store that
    // suspends on its read goes here.
    std::function<Task<std::optional<std::string>>()> readToken;
  };

  static std::shared_ptr<AuthNotifier> create(Executor executor, Options options);

  // Read-only: this notifier is the state's only writer.
  const Observable<AuthState>& state() const { return _state; }

  // The sign-in road: fresh, warmed backend connections first
  // (ApiClient::renewConnections), then POST /login. Fails with the
  // sign-in's own exception (type kept) after recording its text.
  Task<void> login(std::string email, std::string password);
  // Starts warming the backend connections a sign-in takes; returns at once.
  void warmUpSignIn();
  // Whether a stored token was found; when it was, the state is signed in at
  // once and the token is checked in the background.
  Task<bool> restoreSession();
  Task<void> ensureProfileLoaded();
  // Never fails.
  Task<void> refreshTokenIfDue();
  // Fails when the token cannot be deleted or `auto_login` not stored; once
  // the token is deleted the state reads signed out even when the write fails.
  Task<void> logout();

  Task<VerificationCodeResponse> sendChangeEmailCode(std::string newEmail);
  Task<BasicSuccessResponse> changeEmail(std::string newEmail, std::string verificationCode);
  Task<BasicSuccessResponse> sendChangePasswordCode();
  Task<BasicSuccessResponse> changePassword(std::string currentPassword, std::string newPassword,
                                            std::string verificationCode);

 private:
  AuthNotifier(Executor executor, Options options);

  // The sign-in request and the token's storing.
  Task<LoginResponse> _signIn(std::string email, std::string password);
  Task<std::optional<UserProfile>> _maybeFetchProfile();
  Task<void> _validateTokenInBackground();
  Task<void> _refresh();
  // One refresh when due; `presented` is the token it sent.
  Task<void> _refreshOnce(std::string& presented);
  void _noteRefreshFailure(const std::exception_ptr& failure, const std::string& presented);
  Task<std::optional<std::string>> _readToken();
  std::shared_ptr<Preferences> _preferences() const;
  // Records `failure` in the state as its error (a send also clears the
  // success message) and passes it on.
  [[noreturn]] void _fail(const std::exception_ptr& failure);
  [[noreturn]] void _failSending(const std::exception_ptr& failure);
  void _say(const std::string& line) const;

  Executor _executor;
  Options _options;
  Clock& _clock;
  std::shared_ptr<ApiClient> _apiClient;
  std::shared_ptr<AuthRepository> _repository;
  Observable<AuthState> _state{AuthState::signedOut()};

  std::optional<SteadyTime> _lastRefreshFailureAt;
  std::optional<std::string> _rejectedToken;
  bool _isRefreshing = false;
  // Advanced by every sign-in, restore and sign-out: a background check
  // that finds it changed after an await ends without effect.
  std::uint64_t _session = 0;
};

}  // namespace talpex
