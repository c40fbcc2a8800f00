// The sign-in state's values and the refresh rule, without sockets.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/features/auth/state/auth_provider.h"
#include "app/features/auth/state/auth_snapshot.h"
#include "app/features/auth/state/auth_state.h"

namespace auth_state_test {

using namespace talpex;
using namespace std::chrono_literals;

namespace {

UserProfile profile(std::string email) {
  UserProfile p;
  p.id = "7";
  p.email = std::move(email);
  return p;
}

// Returns equal values on each call, so a state built from one answer can be compared with a fresh
// one.
LoginResponse answer() {
  LoginResponse r;
  r.accessToken = "secret-token";
  r.tokenType = "Bearer";
  return r;
}

}  // namespace

TEST(AuthState, CopyWithTellsAnOmittedArgumentFromAnExplicitNone) {
  // Both texts and the profile are set, so a change that is lost or a field cleared by mistake
  // shows up in the cases below.
  const AuthState full =
      AuthState::signedIn(answer(), profile("a@b.c")).copyWith({.error = "Exception: boom", .successMessage = "done"});
  struct Case {
    const char* name;
    AuthState::Changes changes;
    std::optional<std::string> error;
    std::optional<UserProfile> profile;
    std::optional<std::string> successMessage;
    bool isLoading;
  };
  // Leaving a field out keeps it, naming it with nullopt clears it. In the third case the success
  // message is not named, so "done" survives while the other values are replaced. An empty
  // optional of the field's own type must act like nullopt and not like an omission.
  const std::vector<Case> cases = {
      {"nothing given keeps all", {}, "Exception: boom", profile("a@b.c"), "done", false},
      {"explicit none clears each",
       {.error = std::nullopt, .profile = std::nullopt, .successMessage = std::nullopt},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       false},
      {"values replace",
       {.isLoading = true, .error = "x", .profile = profile("n@b.c")},
       "x",
       profile("n@b.c"),
       "done",
       true},
      {"an empty optional counts as given",
       {.profile = std::optional<UserProfile>()},
       "Exception: boom",
       std::nullopt,
       "done",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AuthState next = full.copyWith(c.changes);
    EXPECT_EQ(next.error(), c.error);
    EXPECT_EQ(next.profile(), c.profile);
    EXPECT_EQ(next.successMessage(), c.successMessage);
    EXPECT_EQ(next.isLoading(), c.isLoading);
    // Never changed by copyWith.
    EXPECT_TRUE(next.isAuthenticated());
    EXPECT_EQ(next.loginResponse(), answer());
  }
}

TEST(AuthState, NamedValues) {
  // A copy with no changes equals its source, which also shows that states compare by value.
  EXPECT_EQ(AuthState::signedOut(), AuthState::signedOut().copyWith({}));
  EXPECT_FALSE(AuthState::signedOut().isAuthenticated());
  EXPECT_FALSE(AuthState::signedOut().error().has_value());
  EXPECT_TRUE(AuthState::restored().isAuthenticated());
  EXPECT_FALSE(AuthState::restored().profile().has_value());
  EXPECT_FALSE(AuthState::restored().loginResponse().has_value());
  const auto failed = AuthState::failed("Exception: no");
  EXPECT_FALSE(failed.isAuthenticated());
  EXPECT_FALSE(failed.isLoading());
  EXPECT_EQ(failed.error(), "Exception: no");
}

TEST(AuthSnapshot, CarriesEverythingButTheSignInAnswer) {
  const AuthState state = AuthState::signedIn(answer(), profile("a@b.c"))
                              .copyWith({.isLoading = true, .error = "e", .successMessage = "ok"});
  const AuthSnapshot snap = AuthSnapshot::of(state);
  // Five values for a state that also holds a login response: the access token has no place in the
  // snapshot.
  EXPECT_EQ(snap, (AuthSnapshot{true, true, "e", profile("a@b.c"), "ok"}));
}

TEST(ShouldRefreshToken, WindowOnWallTimeBackOffOnSteadyTime) {
  const WallTime wall = WallTime(std::chrono::hours(24 * 20000));
  // The steady clock starts at 1000 h so that going back two hours stays well above zero. It has
  // no relation to the wall time, as the two are never compared.
  const SteadyTime steady = SteadyTime(std::chrono::hours(1000));
  struct Case {
    const char* name;
    std::optional<Duration> left;          // expiry - now; none: unknown expiry
    std::optional<Duration> sinceFailure;  // steady time since the last failure
    bool rejected;
    bool due;
  };
  // Both ends of the window are closed to refreshing: at 72 h it is too early and at 0 s too late,
  // so 72 h less a second and 1 s are the nearest due values. The back-off ends at 60 min sharp.
  const std::vector<Case> cases = {
      {"71 h left", 71h, std::nullopt, false, true},
      {"73 h left", 73h, std::nullopt, false, false},
      {"exactly 72 h left", 72h, std::nullopt, false, false},
      {"a second under 72 h", 72h - 1s, std::nullopt, false, true},
      {"one second left", 1s, std::nullopt, false, true},
      {"expires now", 0s, std::nullopt, false, false},
      {"expired a minute ago", -1min, std::nullopt, false, false},
      {"unknown expiry", std::nullopt, std::nullopt, false, false},
      {"rejected token", 10h, std::nullopt, true, false},
      {"failed 59 min ago", 10h, 59min, false, false},
      {"failed exactly 60 min ago", 10h, 60min, false, true},
      {"failed two hours ago", 10h, 2h, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<WallTime> expiry;
    // The cast is needed because the wall clock may count in coarser ticks than Duration, and such
    // a conversion is not implicit.
    if (c.left) expiry = wall + std::chrono::duration_cast<WallTime::duration>(*c.left);
    std::optional<SteadyTime> failure;
    if (c.sinceFailure) failure = steady - *c.sinceFailure;
    EXPECT_EQ(auth_provider::shouldRefreshToken(expiry, failure, c.rejected, wall, steady), c.due);
  }
  // A wall clock set forward does not shorten the back-off.
  EXPECT_FALSE(auth_provider::shouldRefreshToken(wall + 70h, steady - 10min, false, wall + 2h, steady));
}

}  // namespace auth_state_test
