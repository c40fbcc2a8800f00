/*
 * Reduces a sign-in state to a snapshot, filled by position in the order its fields are declared.
 */
#include "app/features/auth/state/auth_snapshot.h"

namespace talpex {

AuthSnapshot AuthSnapshot::of(const AuthState& state) {
  return AuthSnapshot{state.isLoading(), state.isAuthenticated(), state.error(), state.profile(),
                      state.successMessage()};
}

}  // namespace talpex
