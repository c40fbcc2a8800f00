// The sign-in holder end to end: the real backend client against the fake
// backend, the credential store and preferences in a temp folder, the
// virtual clock for the retry waits and the refresh back-off.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/core/api/api_request_error.h"
#include "app/core/runtime/time_stamp.h"
#include "app/core/utils/credential_storage.h"
#include "app/core/utils/jwt_expiry.h"
#include "app/core/utils/preferences_facility.h"
#include "app/features/auth/state/auth_provider.h"
#include "app/platform/linux/linux_data_protection.h"
#include "testing/state_fixture.h"
#include "testing/backend_itest_support.h"

namespace auth_provider_itest {

using namespace talpex;
using namespace std::chrono_literals;
using testkit::FakeBackend;
using apitest::answer;

namespace {

// The id is a string on purpose: a numeric id makes the body unreadable as a profile, which the
// retry test uses as its third case.
Json profileData(const std::string& email = "a@b.c") {
  return Json{{"id", "7"}, {"uuid", "u-7"}, {"username", "ann"}, {"email", email}};
}

// A failure of the credential store's sealing, told apart by its type.
class SealFailure : public Error {
 public:
  using Error::Error;
};

// The fixture's protection, whose sealing (every write) can be made to fail.
class FlakyProtection : public DataProtection {
 public:
  // Reads and writes share one real key through _real, so whatever was sealed before failWrites
  // was set can still be unsealed while it is on.
  explicit FlakyProtection(std::filesystem::path key) : _real(std::move(key)) {}
  std::string protect(std::string_view plain) const override {
    if (failWrites) throw SealFailure("disk full");
    return _real.protect(plain);
  }
  // Left out of the failure switch, so a test can look at the stored token while writes are
  // failing.
  std::string unprotect(std::string_view sealed) const override { return _real.unprotect(sealed); }
  std::atomic<bool> failWrites{false};

 private:
  LinuxDataProtection _real;
};

struct AuthFixture : testkit::StateFixture {
  // Initialised after the StateFixture base, which dir() needs, and before the constructor body,
  // which hands it to the credential store. Sharing it lets a test flip failWrites on the object
  // the store is using.
  std::shared_ptr<FlakyProtection> protection = std::make_shared<FlakyProtection>(dir() / "keys" / "user.key");

  // The 30-day lifetime (720 h) keeps a token from signIn() far outside the 72 h refresh window,
  // so a plain sign-in leaves nothing due. A test that wants a due token after a sign-in has to
  // lower the lifetime first.
  AuthFixture() {
    CredentialStorage::configure(credentialFile(), protection);
    backend().setTokenLifetime(std::chrono::hours(24 * 30));
    backend().addAccount("a@b.c", "pw", "user-1");
  }
  AuthNotifier& auth() { return *container().auth(); }
  // Waits until the backend has seen `n` profile requests.
  bool profileAsked(int n) {
    // Waits for at least n and then demands exactly n, so both a missing request (the wait fails)
    // and one too many (the second count differs) give false.
    return waitUntil([&] { return backend().count("GET", "/me") >= n; }) && backend().count("GET", "/me") == n;
  }
  const AuthState& state() { return auth().state().get(); }
  void signIn() { run(auth().login("a@b.c", "pw")); }
  // A signed-in session restored from a token with `left` to live, its
  // first profile request answered.
  std::string restoreWith(Duration left) {
    // The token must be in the store before restoreSession() reads it. The returned value is the
    // token as issued; if the background check has refreshed it by then, the store already holds
    // another one.
    const auto token = issueToken("user-1", left);
    storeToken(token);
    EXPECT_TRUE(run(auth().restoreSession()));
    EXPECT_TRUE(waitUntil([&] { return backend().count("GET", "/me") >= 1; }));
    // The count rises when the request reaches the backend, before the notifier has dealt with the
    // reply, so the pending work has to be run as well.
    settle();
    return token;
  }
  // A missing key and a stored false look the same here. A test that must tell them apart asks
  // containsKey itself.
  bool autoLogin() { return preferences_facility::instance()->getBool(AuthNotifier::autoLoginKey).value_or(false); }
};

// The exception a failed task ended with, as its type.
template <typename E, typename F>
std::optional<E> failureOf(F&& call) {
  // The wanted type is caught first because it is itself a std::exception and would otherwise land
  // in the general handler. Another exception, or none, marks the test as failed and gives
  // nullopt, so callers assert has_value() before they use the result.
  try {
    call();
  } catch (const E& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "another failure: " << e.what();
    return std::nullopt;
  }
  ADD_FAILURE() << "no failure";
  return std::nullopt;
}

}  // namespace

// --- Sign-in -------------------------------------------------------------------

TEST(AuthNotifierLogin, SignsInStoresTheTokenAndLoadsTheProfile) {
  AuthFixture f;
  f.backend().route("GET", "/me", answer(FakeBackend::envelope(200, "ok", profileData())));
  std::vector<AuthState> seen;
  // Collects each published state in order, which lets the test see the short loading state that
  // would be gone by the time signIn() returns.
  auto listening = f.auth().state().listen([&](const AuthState&, const AuthState& next) { seen.push_back(next); });
  f.signIn();
  // Exactly two changes: loading, then signed in. The second already carries the profile, so the
  // token write and the profile request both finish before the session is announced, and listeners
  // get no signed-in state that is still waiting for its profile.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].isLoading());
  EXPECT_FALSE(seen[0].isAuthenticated());
  const AuthState& done = seen[1];
  EXPECT_FALSE(done.isLoading());
  EXPECT_TRUE(done.isAuthenticated());
  ASSERT_TRUE(done.loginResponse().has_value());
  EXPECT_EQ(f.storedToken(), done.loginResponse()->accessToken);
  EXPECT_TRUE(f.backend().isTokenValid(*f.storedToken()));
  ASSERT_TRUE(done.profile().has_value());
  EXPECT_EQ(done.profile()->email, "a@b.c");
  EXPECT_FALSE(done.error().has_value());
}

TEST(AuthNotifierLogin, AProfileThatFailsToLoadStillSignsIn) {
  AuthFixture f;
  // The first number is the code inside the envelope and the last one the HTTP status; further
  // down, envelope(500, "down", nullptr, 503) is logged as status=503.
  f.backend().route("GET", "/me", answer(FakeBackend::envelope(500, "down", nullptr, 500)));
  f.signIn();
  EXPECT_TRUE(f.state().isAuthenticated());
  EXPECT_FALSE(f.state().profile().has_value());
}

TEST(AuthNotifierLogin, AFailurePassesTheSameExceptionOnAndRecordsItsText) {
  {
    SCOPED_TRACE("refused by the backend");
    AuthFixture f;
    // Catching by type shows that login() passes the backend client's exception on unwrapped; its
    // what() must then equal the text kept in the state.
    const auto refused = failureOf<ApiRequestError>([&] { f.run(f.auth().login("a@b.c", "wrong")); });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->kind(), HttpErrorKind::badResponse);
    EXPECT_EQ(f.state().error(), std::string(refused->what()));
    EXPECT_FALSE(f.state().isAuthenticated());
    EXPECT_FALSE(f.state().isLoading());
    EXPECT_EQ(f.storedToken(), std::nullopt);
  }
  {
    SCOPED_TRACE("the token cannot be stored");
    AuthFixture f;
    // The backend accepts this login, so the failure comes after the answer has arrived, when the
    // token is sealed. The state must still end without a login response: a session whose token
    // was not stored would be lost at the next start.
    f.protection->failWrites = true;
    const auto failed = failureOf<SealFailure>([&] { f.run(f.auth().login("a@b.c", "pw")); });
    ASSERT_TRUE(failed.has_value());
    // The recorded text has the prefix "Exception: " in front of the message SealFailure was built
    // with.
    EXPECT_EQ(f.state().error(), "Exception: disk full");
    EXPECT_FALSE(f.state().isAuthenticated());
    EXPECT_FALSE(f.state().loginResponse().has_value());
    f.protection->failWrites = false;
    EXPECT_EQ(f.storedToken(), std::nullopt);
  }
}

// --- Restore and the background check -------------------------------------------

TEST(AuthNotifierRestore, NoStoredTokenLeavesTheStateAlone) {
  // Two ways to have no token: "" writes an empty token into the store, while "none" writes
  // nothing at all and is just a label.
  for (const char* stored : {"", "none"}) {
    SCOPED_TRACE(stored);
    AuthFixture f;
    if (std::string(stored).empty()) f.storeToken("");
    EXPECT_FALSE(f.run(f.auth().restoreSession()));
    EXPECT_EQ(f.state(), AuthState::signedOut());
    // Gives a background check that was started by mistake the time to reach the backend; without
    // it the zero below could merely mean "not yet".
    f.settle();
    EXPECT_EQ(f.backend().count("GET", "/me"), 0);
  }
}

TEST(AuthNotifierRestore, SignsInAtOnceThenFillsTheProfile) {
  AuthFixture f;
  auto gate = std::make_shared<FakeBackend::Gate>();
  // The gate holds the reply back, so the state can be examined after restoreSession() has
  // returned true and before the profile is there. Waiting for the profile inside restoreSession()
  // would hang this test.
  f.backend().queue("GET", "/me", FakeBackend::envelope(200, "ok", profileData()).after(gate));
  f.storeToken(f.issueToken("user-1", 200h));
  EXPECT_TRUE(f.run(f.auth().restoreSession()));
  f.settle();
  EXPECT_EQ(f.state(), AuthState::restored());
  gate->open();
  ASSERT_TRUE(f.waitUntil([&] { return f.state().profile().has_value(); }));
  EXPECT_EQ(f.state().profile()->email, "a@b.c");
  EXPECT_TRUE(f.state().isAuthenticated());
}

TEST(AuthNotifierRestore, ARefusedTokenSignsOutAndClearsOnlyTheToken) {
  struct Case {
    const char* name;
    FakeBackend::Reply reply;
  };
  // What counts as a refusal is a code in the body: errorCode with the 401, a bare code with the
  // 403. A 401 whose body has neither is treated as a passing failure and retried, as the next
  // test shows.
  const std::vector<Case> cases = {
      {"401 with errorCode", FakeBackend::error(401, "TOKEN_INVALID", "Invalid token")},
      {"403 with code only", FakeBackend::raw(403, "application/json", R"({"code":403,"message":"Forbidden"})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AuthFixture f;
    // Set beforehand to show the difference from logout(), which turns auto-login off. A refused
    // token removes just the token.
    f.run(preferences_facility::instance()->setBool(AuthNotifier::autoLoginKey, true));
    f.backend().queue("GET", "/me", c.reply);
    f.restoreWith(200h);
    EXPECT_TRUE(f.waitUntil([&] { return !f.state().isAuthenticated(); }));
    EXPECT_EQ(f.state(), AuthState::signedOut());
    EXPECT_EQ(f.storedToken(), std::nullopt);
    EXPECT_TRUE(f.autoLogin());
    // A refusal is final, so there is no second request.
    EXPECT_EQ(f.backend().count("GET", "/me"), 1);
  }
}

TEST(AuthNotifierRestore, OtherFailuresKeepTheSessionAfterThreeTriesOverFourSeconds) {
  struct Case {
    const char* name;
    FakeBackend::Reply reply;
    const char* line;
  };
  // The third body has a numeric id where a string is needed. It arrives with status 200 and fails
  // while being read, yet gets the same three tries and also leaves the session in place.
  const std::vector<Case> cases = {
      {"401 without a code", FakeBackend::raw(401, "application/json", R"({"message":"Unauthorized"})"),
       "[Auth] _validateTokenInBackground: network error after retries (badResponse, status=401), keeping session."},
      {"server error", FakeBackend::envelope(500, "down", nullptr, 503),
       "[Auth] _validateTokenInBackground: network error after retries (badResponse, status=503), keeping session."},
      {"a body that is no profile", FakeBackend::envelope(200, "ok", Json{{"id", 7}}),
       "[Auth] _validateTokenInBackground: unexpected TypeError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AuthFixture f;
    f.backend().route("GET", "/me", answer(c.reply));
    f.restoreWith(200h);
    EXPECT_TRUE(f.profileAsked(1));
    // Pins the first wait to exactly one second: nothing at 999 ms, the second request at 1000 ms.
    // The next wait is 3 s, so the tries fall at 0, 1 and 4 s of virtual time.
    f.advance(999ms);
    EXPECT_EQ(f.backend().count("GET", "/me"), 1);
    f.advance(1ms);
    EXPECT_TRUE(f.profileAsked(2));
    f.advance(3s);
    EXPECT_TRUE(f.profileAsked(3));
    // The third request being counted does not mean its answer has been handled, so the closing
    // log line is waited for.
    EXPECT_TRUE(f.waitUntil([&] { return f.said(c.line); })) << testing::PrintToString(f.consoleLines());
    // An hour without a fourth request shows that the check has given up for good and does not
    // just wait longer.
    f.advance(1h);
    EXPECT_EQ(f.backend().count("GET", "/me"), 3);
    EXPECT_EQ(f.state(), AuthState::restored());
    EXPECT_TRUE(f.storedToken().has_value());
  }
}

TEST(AuthNotifierRestore, WithoutNetworkTheSessionIsKept) {
  AuthFixture f;
  // The connection is reset after the request was read, so there is no HTTP answer and the log
  // shows status=null.
  f.backend().route("GET", "/me", answer(FakeBackend::Reply{}.resetAfterRequest()));
  f.restoreWith(200h);
  // Each attempt includes the client's own retry over freshly probed channels.
  f.advance(30s);
  // The result is left unused because the next line makes the stricter check and prints the
  // console if it fails.
  f.waitUntil([&] { return f.said("keeping session"); });
  EXPECT_TRUE(f.said("[Auth] _validateTokenInBackground: network error after retries (connectionError, status=null)"))
      << testing::PrintToString(f.consoleLines());
  EXPECT_EQ(f.state(), AuthState::restored());
}

TEST(AuthNotifierRestore, ALateAnswerForTheOldTokenLeavesTheNextSessionAlone) {
  AuthFixture f;
  auto gate = std::make_shared<FakeBackend::Gate>();
  // A queued reply is used once and goes ahead of the route. The restored session's check
  // therefore gets the held 401, and the later sign-in gets the profile from the route.
  f.backend().queue("GET", "/me", FakeBackend::error(401, "TOKEN_INVALID", "Invalid token").after(gate));
  f.backend().route("GET", "/me", answer(FakeBackend::envelope(200, "ok", profileData("new@b.c"))));
  f.restoreWith(200h);
  f.run(f.auth().logout());
  f.signIn();
  const auto session = f.storedToken();
  ASSERT_TRUE(session.has_value());
  // state() returns a reference to the live value, so a copy is needed to compare with after the
  // late answer.
  const AuthState signedIn = f.state();
  gate->open();
  f.settle();
  // Ten seconds is more than the 1 s and 3 s retry waits together, so a retry still planned for
  // the old token would show up too.
  f.advance(10s);
  EXPECT_EQ(f.storedToken(), session);
  EXPECT_EQ(f.state(), signedIn);
  EXPECT_TRUE(f.state().isAuthenticated());
}

TEST(AuthNotifierRestore, EnsureProfileLoadedChecksOnlyASignedInSessionWithoutProfile) {
  AuthFixture f;
  f.backend().route("GET", "/me", answer(FakeBackend::envelope(200, "ok", profileData())));
  f.run(f.auth().ensureProfileLoaded());  // signed out
  EXPECT_EQ(f.backend().count("GET", "/me"), 0);
  auto gate = std::make_shared<FakeBackend::Gate>();
  // Holding the restore's request leaves the session signed in without a profile.
  // ensureProfileLoaded() must then send a request of its own, which the route answers, instead of
  // waiting for the held one.
  f.backend().queue("GET", "/me", FakeBackend::envelope(500, "down", nullptr, 500).after(gate));
  f.restoreWith(200h);  // the restore's own check is held
  f.run(f.auth().ensureProfileLoaded());
  EXPECT_EQ(f.state().profile()->email, "a@b.c");
  // The count is read here and not written as a number, since what matters is that the next call
  // adds nothing to it.
  const int asked = f.backend().count("GET", "/me");
  f.run(f.auth().ensureProfileLoaded());  // has a profile now
  EXPECT_EQ(f.backend().count("GET", "/me"), asked);
  // Lets the held request finish before the fixture goes away.
  gate->open();
  f.settle();
}

// --- Token refresh --------------------------------------------------------------

TEST(AuthNotifierRefresh, ADueTokenIsReplaced) {
  AuthFixture f;
  f.backend().route("GET", "/me", answer(FakeBackend::envelope(200, "ok", profileData())));
  const auto old = f.restoreWith(100h);  // not due: the check's refresh does nothing
  EXPECT_EQ(f.backend().count("POST", "/auth/refresh"), 0);
  f.advance(29h);  // 71 h left
  f.run(f.auth().refreshTokenIfDue());
  EXPECT_EQ(f.backend().count("POST", "/auth/refresh"), 1);
  const auto fresh = f.storedToken();
  ASSERT_TRUE(fresh.has_value());
  EXPECT_NE(*fresh, old);
  EXPECT_TRUE(f.backend().isTokenValid(*fresh));
  EXPECT_TRUE(f.said("[Auth] token refreshed, new exp=" + time_stamp::localIso8601(*jwt_expiry::jwtExpiry(*fresh))));
  EXPECT_EQ(f.state().profile()->email, "a@b.c");  // the state is untouched
}

TEST(AuthNotifierRefresh, TheCheckAfterARestoreRefreshesADueToken) {
  AuthFixture f;
  f.backend().route("GET", "/me", answer(FakeBackend::envelope(200, "ok", profileData())));
  // With 71 h left the token is already inside the 72 h window, so the background check sends the
  // refresh by itself; no test line calls refreshTokenIfDue().
  const auto old = f.restoreWith(71h);
  EXPECT_EQ(f.backend().count("POST", "/auth/refresh"), 1);
  EXPECT_NE(f.storedToken(), old);
}

TEST(AuthNotifierRefresh, NothingToDoWithoutASessionOrADueToken) {
  AuthFixture f;
  // One hour left would be due, so it is the missing session that stops this call. The 73 h token
  // stored next is outside the window, and once the clock has moved 73 h and a minute it has
  // expired, which also rules out a refresh.
  f.storeToken(f.issueToken("user-1", 1h));
  f.run(f.auth().refreshTokenIfDue());  // signed out
  f.backend().route("GET", "/me", answer(FakeBackend::envelope(200, "ok", profileData())));
  f.restoreWith(73h);
  f.run(f.auth().refreshTokenIfDue());
  f.advance(73h + 1min);  // expired a minute ago
  f.run(f.auth().refreshTokenIfDue());
  EXPECT_EQ(f.backend().count("POST", "/auth/refresh"), 0);
}

TEST(AuthNotifierRefresh, AFailureWaitsAnHourBeforeTheNextTry) {
  struct Case {
    const char* name;
    FakeBackend::Reply reply;
    const char* line;
  };
  // None of these replies carries an errorCode, so they count as passing failures and not as a
  // rejection. The envelope error has no HTTP error status to report, hence the null beside
  // badResponse.
  const std::vector<Case> cases = {
      {"no network", FakeBackend::Reply{}.resetAfterRequest(),
       "[Auth] token refresh failed (connectionError, null), retry in 1 h"},
      {"401 without errorCode", FakeBackend::raw(401, "application/json", R"({"message":"no"})"),
       "[Auth] token refresh failed (badResponse, 401), retry in 1 h"},
      {"401 with code alone", FakeBackend::raw(401, "application/json", R"({"code":401,"message":"no"})"),
       "[Auth] token refresh failed (badResponse, 401), retry in 1 h"},
      {"server error", FakeBackend::envelope(500, "down", nullptr, 502),
       "[Auth] token refresh failed (badResponse, 502), retry in 1 h"},
      {"envelope error", FakeBackend::envelope(409, "busy"),
       "[Auth] token refresh failed (badResponse, null), retry in 1 h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AuthFixture f;
    f.backend().route("GET", "/me", answer(FakeBackend::envelope(200, "ok", profileData())));
    const auto token = f.restoreWith(100h);
    f.backend().route("POST", "/auth/refresh", answer(c.reply));
    // 100 h less 30 h leaves 70 h, inside the window. The hour waited below takes it to 69 h, so
    // the token stays due throughout and the back-off alone decides whether a request goes out.
    f.advance(30h);
    f.run(f.auth().refreshTokenIfDue());
    // One call may reach the backend more than once, because the client retries a dropped
    // connection itself. The later checks therefore compare with this number and not with 1.
    const int tries = f.backend().count("POST", "/auth/refresh");
    EXPECT_GE(tries, 1);
    EXPECT_TRUE(f.said(c.line)) << testing::PrintToString(f.consoleLines());
    f.advance(59min);
    f.run(f.auth().refreshTokenIfDue());
    EXPECT_EQ(f.backend().count("POST", "/auth/refresh"), tries);
    // 59 min plus 1 min is exactly one hour, and at that point the back-off has ended.
    f.advance(1min);
    f.run(f.auth().refreshTokenIfDue());
    EXPECT_GT(f.backend().count("POST", "/auth/refresh"), tries);
    EXPECT_EQ(f.storedToken(), token);
  }
}

TEST(AuthNotifierRefresh, ARejectedTokenIsUsedUntilItExpires) {
  AuthFixture f;
  f.backend().route("GET", "/me", answer(FakeBackend::envelope(200, "ok", profileData())));
  const auto token = f.restoreWith(100h);
  // An errorCode on the 401 turns the failure into a rejection, which holds for as long as this
  // token is in use.
  f.backend().route("POST", "/auth/refresh", answer(FakeBackend::error(401, "REFRESH_DENIED", "no")));
  f.advance(30h);
  f.run(f.auth().refreshTokenIfDue());
  EXPECT_TRUE(f.said("[Auth] token refresh rejected (REFRESH_DENIED), using it until expiry"));
  // Two hours is past the one-hour back-off and 68 h are left, so the count staying at 1 can come
  // only from the remembered rejection.
  f.advance(2h);
  f.run(f.auth().refreshTokenIfDue());
  EXPECT_EQ(f.backend().count("POST", "/auth/refresh"), 1);
  EXPECT_EQ(f.storedToken(), token);
  EXPECT_TRUE(f.state().isAuthenticated());
  // A new token is refreshed again.
  f.run(f.auth().logout());
  // Ten hours puts the next sign-in's token inside the window at once, so the refresh below is due
  // without moving the clock.
  f.backend().setTokenLifetime(10h);
  f.backend().route("POST", "/auth/refresh",
                    answer(FakeBackend::envelope(200, "ok", Json{{"accessToken", "x.y.z"}, {"tokenType", "Bearer"}})));
  f.signIn();
  f.run(f.auth().refreshTokenIfDue());
  EXPECT_EQ(f.backend().count("POST", "/auth/refresh"), 2);
}

TEST(AuthNotifierRefresh, ARevokedDeviceRecordsNothing) {
  AuthFixture f;
  f.backend().route("GET", "/me", answer(FakeBackend::envelope(200, "ok", profileData())));
  const auto token = f.restoreWith(100h);
  f.backend().route("POST", "/auth/refresh", answer(FakeBackend::error(401, "DEVICE_REVOKED", "removed")));
  f.advance(30h);
  // Marks where the console stood, so that just the lines written by this refresh are searched for
  // "[Auth]".
  const auto before = f.consoleLines().size();
  f.run(f.auth().refreshTokenIfDue());
  EXPECT_TRUE(f.said("[API] DEVICE_REVOKED on /auth/refresh"));
  for (std::size_t i = before; i < f.consoleLines().size(); ++i) {
    EXPECT_EQ(f.consoleLines()[i].find("[Auth]"), std::string::npos) << f.consoleLines()[i];
  }
  // Neither a back-off nor a rejection: the next heartbeat tries again.
  f.run(f.auth().refreshTokenIfDue());
  EXPECT_EQ(f.backend().count("POST", "/auth/refresh"), 2);
  EXPECT_EQ(f.storedToken(), token);
}

TEST(AuthNotifierRefresh, AnAnswerAfterASignOutIsDropped) {
  AuthFixture f;
  f.backend().route("GET", "/me", answer(FakeBackend::envelope(200, "ok", profileData())));
  f.restoreWith(100h);
  auto gate = std::make_shared<FakeBackend::Gate>();
  f.backend().queue(
      "POST", "/auth/refresh",
      FakeBackend::envelope(200, "ok", Json{{"accessToken", "a.b.c"}, {"tokenType", "Bearer"}}).after(gate));
  f.advance(30h);
  auto refresh = f.start(f.auth().refreshTokenIfDue());
  // The sign-out has to fall between the request and its answer. Signing out before the request
  // was seen would test the signed-out case instead.
  ASSERT_TRUE(f.waitUntil([&] { return f.backend().count("POST", "/auth/refresh") == 1; }));
  f.run(f.auth().logout());
  gate->open();
  ASSERT_TRUE(f.waitUntil([&] { return refresh->done; }));
  // Had the answer been applied, the store would now hold a.b.c and a signed-out user would have a
  // token again.
  EXPECT_EQ(f.storedToken(), std::nullopt);
  EXPECT_FALSE(f.said("[Auth] token refreshed"));
}

TEST(AuthNotifierRefresh, AFailedTokenWriteBacksOffAndReleasesTheFlag) {
  AuthFixture f;
  f.backend().route("GET", "/me", answer(FakeBackend::envelope(200, "ok", profileData())));
  const auto token = f.restoreWith(100h);
  f.advance(30h);
  // The backend will answer with a new token, but it cannot be sealed. The old one stays stored
  // and is used for the next try.
  f.protection->failWrites = true;
  f.run(f.auth().refreshTokenIfDue());
  EXPECT_TRUE(f.said("[Auth] token refresh failed (Exception: disk full), retry in 1 h"));
  f.protection->failWrites = false;
  // The store works again and the clock has not moved, so the back-off is what holds this call.
  f.run(f.auth().refreshTokenIfDue());
  EXPECT_EQ(f.backend().count("POST", "/auth/refresh"), 1);
  // After the hour a second request must go out. If the failed write had left the refresh marked
  // as running, the count would stay at 1.
  f.advance(1h);
  f.run(f.auth().refreshTokenIfDue());
  EXPECT_EQ(f.backend().count("POST", "/auth/refresh"), 2);
  EXPECT_NE(f.storedToken(), token);
}

// A notifier whose token store suspends on every read, as a store reached
// over IPC would.
struct SlowStore : AuthFixture {
  std::vector<std::string> lines;
  std::atomic<int> reads{0};
  bool failReads = false;
  std::shared_ptr<AuthNotifier> notifier;

  SlowStore() {
    AuthNotifier::Options o;
    o.apiClient = container().apiClient();
    o.repository = container().authRepository();
    o.clock = &clock();
    o.console = [this](const std::string& line) { lines.push_back(line); };
    // The lambda uses the fixture through this, so the fixture must outlive each read in progress.
    // Posting to the executor forces a real suspension, which gives a second call the chance to
    // enter before the first has its token. A failing read is counted and suspended before it
    // throws.
    o.readToken = [this]() -> Task<std::optional<std::string>> {
      ++reads;
      co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
      if (failReads) throw StateError("store unreachable");
      auto read = container().apiClient()->getToken();
      co_return co_await std::move(read);
    };
    notifier = AuthNotifier::create(io().get_executor(), std::move(o));
  }
  // The body runs before the members are destroyed, so work that still uses lines, reads or the
  // notifier can end first.
  ~SlowStore() { settle(); }
};

TEST(AuthNotifierRefresh, OverlappingCallsSendOneRefresh) {
  SlowStore f;
  f.backend().rotateOnRefresh();  // a second refresh of the same token would be refused
  // The failing profile leaves the restore's background check in its retry wait on the virtual
  // clock, so it does not mix its own refresh with the two calls below.
  f.backend().route("GET", "/me", answer(FakeBackend::envelope(500, "down", nullptr, 500)));
  f.storeToken(f.issueToken("user-1", 10h));
  ASSERT_TRUE(f.run(f.notifier->restoreSession()));
  auto first = f.start(f.notifier->refreshTokenIfDue());
  // Started while the first is still suspended in its token read. Both see a due token, so a check
  // made just before that read would not be enough to keep the second from sending.
  auto second = f.start(f.notifier->refreshTokenIfDue());
  ASSERT_TRUE(f.waitUntil([&] { return first->done && second->done; }));
  f.settle();
  EXPECT_EQ(f.backend().count("POST", "/auth/refresh"), 1);
  EXPECT_TRUE(f.backend().isTokenValid(*f.storedToken()));
  for (const auto& line : f.lines) EXPECT_EQ(line.find("rejected"), std::string::npos) << line;
  f.advance(4s);  // let the held check end
}

TEST(AuthNotifierRefresh, AFailedTokenReadBacksOff) {
  SlowStore f;
  f.backend().route("GET", "/me", answer(FakeBackend::envelope(500, "down", nullptr, 500)));
  f.storeToken(f.issueToken("user-1", 10h));
  ASSERT_TRUE(f.run(f.notifier->restoreSession()));
  // Switched on after the restore, which has to read the token itself.
  f.failReads = true;
  f.run(f.notifier->refreshTokenIfDue());
  ASSERT_FALSE(f.lines.empty());
  EXPECT_EQ(f.lines.back(), "[Auth] token refresh failed (Bad state: store unreachable), retry in 1 h");
  f.failReads = false;
  const int reads = f.reads;
  f.run(f.notifier->refreshTokenIfDue());
  // Ten hours left is due and the store can be read again, so the failed read alone accounts for
  // the missing request.
  EXPECT_EQ(f.backend().count("POST", "/auth/refresh"), 0);
  EXPECT_EQ(f.reads, reads + 1);  // read, then held back by the back-off
  f.advance(4s);                  // let the held check end
}

// --- Sign-out and account changes ------------------------------------------------

TEST(AuthNotifierLogout, ClearsTheTokenAndAutoLogin) {
  AuthFixture f;
  f.signIn();
  f.run(preferences_facility::instance()->setBool(AuthNotifier::autoLoginKey, true));
  f.run(f.auth().logout());
  EXPECT_EQ(f.state(), AuthState::signedOut());
  EXPECT_EQ(f.storedToken(), std::nullopt);
  // Auto-login is written as false and not removed: the value reads false while the key is still
  // there.
  EXPECT_FALSE(f.autoLogin());
  EXPECT_TRUE(preferences_facility::instance()->containsKey(AuthNotifier::autoLoginKey));
}

TEST(AuthNotifierLogout, FailsWhenTheTokenCannotBeDeleted) {
  AuthFixture f;
  f.signIn();
  // Deleting the token goes through protect() as well, so the same switch makes the sign-out fail.
  // The session then stays signed in, in step with the token that is still stored.
  f.protection->failWrites = true;
  EXPECT_TRUE(failureOf<SealFailure>([&] { f.run(f.auth().logout()); }).has_value());
  EXPECT_TRUE(f.state().isAuthenticated());
}

TEST(AuthNotifierAccount, ChangesRecordTheirResultOrTheirError) {
  AuthFixture f;
  f.backend().route("GET", "/me", answer(FakeBackend::envelope(200, "ok", profileData())));
  f.signIn();
  const Json ok{{"success", true}};

  f.backend().route("POST", "/change-password", answer(FakeBackend::envelope(200, "ok", ok)));
  EXPECT_TRUE(f.run(f.auth().changePassword("old", "new", "123456")).success);
  EXPECT_EQ(f.state().successMessage(), "Password changed successfully");
  // A password change keeps the loaded profile.
  EXPECT_EQ(f.state().profile()->email, "a@b.c");

  // The e-mail changes but the profile cannot be read afterwards.
  f.backend().route("POST", "/change-email", answer(FakeBackend::envelope(200, "ok", ok)));
  f.backend().route("GET", "/me", answer(FakeBackend::envelope(500, "down", nullptr, 500)));
  EXPECT_TRUE(f.run(f.auth().changeEmail("n@b.c", "654321")).success);
  EXPECT_EQ(f.state().successMessage(), "Email changed successfully");
  // The old profile is dropped, since it would still show the former address. The change itself
  // counts as done although the reading afterwards failed.
  EXPECT_FALSE(f.state().profile().has_value());

  struct Case {
    const char* name;
    const char* path;
    std::function<void()> call;
  };
  const std::vector<Case> failures = {
      {"sendChangeEmailCode", "/send-change-email-code", [&] { (void)f.run(f.auth().sendChangeEmailCode("n@b.c")); }},
      {"changeEmail", "/change-email", [&] { (void)f.run(f.auth().changeEmail("n@b.c", "1")); }},
      {"sendChangePasswordCode", "/send-change-password-code", [&] { (void)f.run(f.auth().sendChangePasswordCode()); }},
      {"changePassword", "/change-password", [&] { (void)f.run(f.auth().changePassword("a", "b", "1")); }},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.name);
    // Replaces the successful routes set above, so the two changes that worked before now fail on
    // the same session.
    f.backend().route("POST", c.path, answer(FakeBackend::error(400, "VERIFICATION_CODE_INVALID", "Bad code")));
    const auto error = failureOf<ApiRequestError>(c.call);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(f.state().error(), std::string(error->what()));
    // In the first round this has something to clear: the state still holds "Email changed
    // successfully" from above.
    EXPECT_FALSE(f.state().successMessage().has_value());
    EXPECT_TRUE(f.state().isAuthenticated());
  }
}

}  // namespace auth_provider_itest
