#pragma once

#include <optional>
#include <string>

#include "app/features/auth/data/user_profile.h"
#include "app/features/auth/state/auth_state.h"

namespace talpex {

// What the screens get of the sign-in state: AuthState without the sign-in
// answer, so no token ever leaves the engine.
struct AuthSnapshot {
  bool isLoading = false;
  bool isAuthenticated = false;
  std::optional<std::string> error{};
  std::optional<UserProfile> profile{};
  std::optional<std::string> successMessage{};

  // What the sign-in gate keeps of each state, on the engine loop; the
  // gate's own snapshot is what is mirrored.
  static AuthSnapshot of(const AuthState& state);

  bool operator==(const AuthSnapshot&) const = default;
};

}  // namespace talpex
