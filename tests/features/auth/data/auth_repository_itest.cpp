// The account repositories end to end: the real backend client against the
// fake backend, bodies, headers and targets checked where they arrive.
#include <functional>
#include <string>
#include <vector>

#include "app/features/auth/data/auth_repository.h"
#include "app/features/auth/data/device_repository.h"
#include "app/l10n/api_error_text.h"
#include "testing/run_task.h"
#include "testing/task_outcome.h"
#include "testing/backend_itest_support.h"

namespace auth_repository_itest {

using namespace talpex;
using namespace talpex::apitest;

namespace {

// Runs the account repositories through the real client against the fake backend. Repos signs the
// client in with a token issued by the fake, then drives each repository task on the environment's
// loop and returns its outcome instead of throwing. A test first sets the fake's route, then makes
// the call, and finally looks at the record, at the error or at the requests the fake received.
// The order matters, since the route has to be in place before the call.
struct Repos {
  // Must stay the first member: the client and both repositories are initialised from it, and
  // members are initialised in declaration order.
  Env env;
  std::shared_ptr<ApiClient> api = env.client();
  AuthRepository auth{api, env.identity};
  DeviceRepository devices{api, env.identity};
  std::string token;

  Repos() {
    // Valid for an hour and saved in the client, so the calls below carry it in their
    // Authorization header.
    token = env.fake->issueToken("user-1", std::chrono::system_clock::now() + std::chrono::hours(1));
    testkit::runTask(api->saveToken(token));
  }

  template <typename T>
  testkit::TaskOutcome<T> run(Task<T> task) {
    // Starts the task, then runs the loop until it has finished. A failure is kept in the outcome,
    // so a test can examine it.
    return testkit::finish(env.io, testkit::launch(env.ex, std::move(task)));
  }
  const IdentityMap& raw() { return *testkit::runTask(env.identity.getRawInfo()); }
};

// The request client's error the call ended with; a test failure when it ended otherwise.
template <typename T>
std::optional<ApiRequestError> apiFailure(const testkit::TaskOutcome<T>& outcome) {
  try {
    outcome.rethrow();
    // Reached when rethrow() found no error to throw.
    ADD_FAILURE() << "the call succeeded";
  } catch (const ApiRequestError& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not the request client's error: " << e.what();
  }
  return std::nullopt;
}

// Holds just the four fields a profile cannot do without.
Json profileData() { return Json{{"id", "7"}, {"uuid", "u-7"}, {"username", "ann"}, {"email", "a@b.c"}}; }

}  // namespace

TEST(AuthRepositoryFake, EveryOperationSendsItsMethodPathAndBody) {
  Repos r;
  // /login and /auth/refresh get no route in this test; the fake answers them itself, and /login
  // needs this account for that.
  r.env.fake->addAccount("a@b.c", "pw-secret", "user-1");
  const auto raw = r.raw();
  // The body is compared as dumped text, so the order of the keys here is part of the check.
  const Json signInBody{{"email", "a@b.c"},
                        {"password", "pw-secret"},
                        {"deviceId", raw.at("X-HWID")},
                        {"platform", raw.at("X-Device-OS")},
                        {"osVersion", raw.at("X-Ver-OS")},
                        {"deviceModel", raw.at("X-Device-Model")},
                        {"userAgent", raw.at("User-Agent")}};
  const Json checkBody{{"deviceId", raw.at("X-HWID")},
                       {"platform", raw.at("X-Device-OS")},
                       {"osVersion", raw.at("X-Ver-OS")},
                       {"deviceModel", raw.at("X-Device-Model")},
                       {"userAgent", raw.at("User-Agent")}};

  auto& fake = *r.env.fake;
  const Json ok{{"success", true}};
  // Each route answers with the least its reader accepts, because this test is about what is sent.
  fake.route("POST", "/auth/sso-token", answer(FakeBackend::envelope(200, "ok", Json{{"ssoToken", "sso-1"}})));
  fake.route("GET", "/me", answer(FakeBackend::envelope(200, "ok", profileData())));
  fake.route("GET", "/devices", answer(FakeBackend::envelope(200, "ok", Json{{"devices", Json::array()}})));
  fake.route("POST", "/devices/delete", answer(FakeBackend::envelope(200, "ok", ok)));
  fake.route("POST", "/device/check", answer(FakeBackend::envelope(200, "ok", Json{{"allowed", true}})));
  fake.route("POST", "/send-change-email-code", answer(FakeBackend::envelope(200, "ok", ok)));
  fake.route("POST", "/change-email", answer(FakeBackend::envelope(200, "ok", ok)));
  fake.route("POST", "/send-change-password-code", answer(FakeBackend::envelope(200, "ok", ok)));
  fake.route("POST", "/change-password", answer(FakeBackend::envelope(200, "ok", ok)));
  fake.route("GET", "/feedbacks", answer(FakeBackend::envelope(200, "ok", Json::array())));
  // The {id} part stands for the ticket id, which is t-1 in the calls below.
  fake.route("GET", "/feedbacks/{id}/messages", answer(FakeBackend::envelope(200, "ok", Json::object())));
  fake.route("POST", "/feedbacks/{id}/reply", answer(FakeBackend::envelope(200, "ok", Json{{"content", "hi"}})));
  fake.route("POST", "/feedback", answer(FakeBackend::envelope(200, "ok", Json{{"uuid", "f9"}})));

  struct Op {
    const char* method;
    const char* target;
    std::optional<Json> body;  // none: no body at all
    std::function<std::string()> call;  // "" when the operation succeeded
  };
  // Generic because the operations return different types; it reduces each outcome to its error
  // text, empty on success.
  auto ok_ = [](const auto outcome) { return outcome.errorText(); };
  const std::vector<Op> ops = {
      {"POST", "/login", signInBody, [&] { return ok_(r.run(r.auth.login("a@b.c", "pw-secret"))); }},
      {"POST", "/auth/refresh", std::nullopt, [&] { return ok_(r.run(r.auth.refreshToken())); }},
      {"POST", "/auth/sso-token", std::nullopt, [&] { return ok_(r.run(r.auth.getSsoToken())); }},
      {"GET", "/me", std::nullopt, [&] { return ok_(r.run(r.auth.fetchProfile())); }},
      {"GET", "/devices", std::nullopt, [&] { return ok_(r.run(r.auth.getDevices())); }},
      {"POST", "/devices/delete", Json{{"hwid", "h-2"}}, [&] { return ok_(r.run(r.auth.deleteDevice("h-2"))); }},
      {"POST", "/device/check", checkBody, [&] { return ok_(r.run(r.devices.checkDevice())); }},
      {"POST", "/send-change-email-code", Json{{"newEmail", "n@b.c"}},
       [&] { return ok_(r.run(r.auth.sendChangeEmailCode("n@b.c"))); }},
      {"POST", "/change-email", Json{{"newEmail", "n@b.c"}, {"verificationCode", "123456"}},
       [&] { return ok_(r.run(r.auth.changeEmail("n@b.c", "123456"))); }},
      {"POST", "/send-change-password-code", std::nullopt,
       [&] { return ok_(r.run(r.auth.sendChangePasswordCode())); }},
      {"POST", "/change-password",
       Json{{"currentPassword", "old"}, {"newPassword", "new"}, {"verificationCode", "654321"}},
       [&] { return ok_(r.run(r.auth.changePassword("old", "new", "654321"))); }},
      {"GET", "/feedbacks", std::nullopt, [&] { return ok_(r.run(r.auth.getFeedbacks())); }},
      {"GET", "/feedbacks/t-1/messages", std::nullopt, [&] { return ok_(r.run(r.auth.getFeedbackMessages("t-1"))); }},
      {"POST", "/feedbacks/t-1/reply", Json{{"content", "thanks"}},
       [&] { return ok_(r.run(r.auth.replyFeedback("t-1", "thanks"))); }},
      {"POST", "/feedback", Json{{"category", "bug"}, {"subject", "Slow"}, {"content", "It is slow"}},
       [&] { return ok_(r.run(r.auth.submitFeedback("bug", "Slow", "It is slow"))); }},
  };
  for (const auto& op : ops) {
    SCOPED_TRACE(op.target);
    // Drops the requests of the previous operation, so the count below belongs to this one alone.
    fake.clearRequests();
    EXPECT_EQ(op.call(), "");
    const auto got = fake.requests();
    // Exactly one request per operation, so nothing is repeated or sent on the side. It also
    // guards the reads of got[0] below.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, op.method);
    EXPECT_EQ(got[0].target, op.target);  // no query
    if (op.body) {
      EXPECT_EQ(got[0].body, op.body->dump());  // keys in order
    } else {
      // Operations without a body send an empty one, not "{}" or "null"; the Content-Type header
      // is JSON all the same.
      EXPECT_EQ(got[0].body, "");
    }
    // Still the first token, even for the operations after login and refresh: neither of them
    // replaces the token saved in the client.
    EXPECT_EQ(got[0].header("Authorization"), "Bearer " + r.token);
    EXPECT_EQ(got[0].header("X-HWID"), raw.at("X-HWID"));
    EXPECT_EQ(got[0].header("Content-Type"), "application/json");
  }
}

TEST(AuthRepositoryFake, AnswersAreReadIntoRecords) {
  Repos r;
  r.env.fake->addAccount("a@b.c", "pw", "user-1");
  const auto login = r.run(r.auth.login("a@b.c", "pw"));
  // The value is there on success alone, so the test must stop here before reading it.
  ASSERT_EQ(login.errorText(), "");
  EXPECT_EQ(login.value->tokenType, "Bearer");
  // Shows that the token came through unchanged, as the fake recognises it as one of its own.
  EXPECT_TRUE(r.env.fake->isTokenValid(login.value->accessToken));
  EXPECT_EQ(login.value->user->at("email"), "a@b.c");

  r.env.fake->route("GET", "/me", answer(FakeBackend::envelope(200, "ok", profileData())));
  const auto profile = r.run(r.auth.fetchProfile());
  ASSERT_EQ(profile.errorText(), "");
  EXPECT_EQ(profile.value->username, "ann");

  // A code 403 inside an HTTP 200 is no failure of the device check.
  r.env.fake->route("POST", "/device/check", answer(FakeBackend::envelope(403, "Device limit", nullptr)));
  const auto check = r.run(r.devices.checkDevice());
  ASSERT_EQ(check.errorText(), "");
  // The envelope has no data, so the code decides, and 403 means not allowed.
  EXPECT_FALSE(check.value->allowed);
}

TEST(AuthRepositoryFake, BackendErrorsReachTheCallerAndMapToTexts) {
  Repos r;
  const auto en = app_localizations::lookupAppLocalizations(locale::parse("en"));
  // An HTTP 4xx with an error body: the request client's own error.
  r.env.fake->route("POST", "/login", answer(FakeBackend::error(400, "LOGIN_PASSWORD_INCORRECT", "Wrong password")));
  const auto refused = apiFailure(r.run(r.auth.login("a@b.c", "bad")));
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->kind(), HttpErrorKind::badResponse);
  // An HTTP error keeps its response, which is where the error code is found. The envelope error
  // further down has none.
  ASSERT_TRUE(refused->response().has_value());
  EXPECT_EQ(refused->response()->status, 400);
  // The shown text is looked up by error code in the chosen language; the backend's "Wrong
  // password" is not used.
  EXPECT_EQ(api_error_text::resolveApiError(*refused, *en, "fallback"), "Incorrect password");
  EXPECT_EQ(api_error_text::extractErrorCode(*refused), "LOGIN_PASSWORD_INCORRECT");

  // An envelope error inside an HTTP 200: the bad-response error with its message, no response.
  r.env.fake->route("POST", "/change-email", answer(FakeBackend::envelope(400, "Code expired", nullptr)));
  const auto expired = apiFailure(r.run(r.auth.changeEmail("n@b.c", "1")));
  ASSERT_TRUE(expired.has_value());
  EXPECT_EQ(expired->kind(), HttpErrorKind::badResponse);
  EXPECT_EQ(expired->message(), "Code expired");
  EXPECT_FALSE(expired->response().has_value());
  EXPECT_EQ(expired->request().path, "/change-email");
  // Without a response there is no error code to look up, so the fallback is shown, although the
  // error does carry the message "Code expired".
  EXPECT_EQ(api_error_text::resolveApiError(*expired, *en, "fallback"), "fallback");

  // A closed ticket, in another language.
  const auto zh = app_localizations::lookupAppLocalizations(locale::parse("zh"));
  r.env.fake->route("POST", "/feedbacks/{id}/reply", answer(FakeBackend::error(403, "FEEDBACK_CLOSED", "closed")));
  const auto closed = apiFailure(r.run(r.auth.replyFeedback("t-1", "more")));
  ASSERT_TRUE(closed.has_value());
  // Compared with the localisation's own entry, so a change in the wording does not break the
  // test.
  EXPECT_EQ(api_error_text::resolveApiError(*closed, *zh, "fallback"), zh->feedbackClosedBanner());
}

TEST(AuthRepositoryFake, TicketIdsTravelAsOneEncodedSegment) {
  Repos r;
  // One {id} segment has to match both odd ids below; an unencoded slash would split the id and
  // miss the route.
  r.env.fake->route("GET", "/feedbacks/{id}/messages", answer(FakeBackend::envelope(200, "ok", Json::object())));
  r.env.fake->route("POST", "/feedbacks/{id}/reply", answer(FakeBackend::envelope(200, "ok", Json::object())));
  (void)r.run(r.auth.getFeedbackMessages("a/../b?x#y"));
  (void)r.run(r.auth.replyFeedback("..", "hi"));
  const auto got = r.env.fake->requests();
  ASSERT_EQ(got.size(), 2u);
  // The slash becomes %2F, the question mark %3F and the hash %23, so none of them can end the
  // segment or start a query. The dots inside stay, since the segment is more than dots.
  EXPECT_EQ(got[0].target, "/feedbacks/a%2F..%2Fb%3Fx%23y/messages");
  // A segment of just two dots means the parent folder and could be folded away, giving /reply, so
  // here the dots are encoded as well.
  EXPECT_EQ(got[1].target, "/feedbacks/%2E%2E/reply");
}

TEST(AuthRepositoryFake, RequestsThatChangeStateAreSentOnce) {
  Repos r;
  auto& fake = *r.env.fake;
  struct Once {
    const char* path;
    std::function<std::string()> call;
  };
  // Sending one of these twice could file a second ticket or reply, or spend a token twice.
  const std::vector<Once> posts = {
      {"/feedback", [&] { return r.run(r.auth.submitFeedback("bug", "s", "c")).errorText(); }},
      {"/feedbacks/t-1/reply", [&] { return r.run(r.auth.replyFeedback("t-1", "c")).errorText(); }},
      {"/auth/refresh", [&] { return r.run(r.auth.refreshToken()).errorText(); }},
  };
  for (const auto& post : posts) {
    SCOPED_TRACE(post.path);
    fake.clearRequests();
    r.api->resetConnections();  // a fresh connection: no keep-alive race to excuse a second send
    // The fake takes the request and then resets the connection, so the client cannot tell whether
    // it was carried out.
    fake.queue("POST", post.path, FakeBackend::Reply().resetAfterRequest());
    EXPECT_NE(post.call(), "") << "the reset must fail the call";
    // The fake counts what arrived, so a silent second attempt would show up as 2.
    EXPECT_EQ(fake.count("POST", post.path), 1);
  }

  // A rotating refresh: the old token goes out once, the new one is only handed back.
  fake.clearRequests();
  // From here on a refresh hands out a new token and ends the old one.
  fake.rotateOnRefresh();
  const auto refreshed = r.run(r.auth.refreshToken());
  ASSERT_EQ(refreshed.errorText(), "");
  EXPECT_NE(refreshed.value->accessToken, r.token);
  // The old token is dead at the backend while the client still holds it, so storing the new one
  // is left to the caller.
  EXPECT_FALSE(fake.isTokenValid(r.token));
  EXPECT_EQ(testkit::runTask(r.api->getToken()), r.token) << "refreshToken stores nothing";
  int oldTokenSent = 0;
  // The comparison adds 1 for each request that carried the old token.
  for (const auto& got : fake.requests()) oldTokenSent += got.header("Authorization") == "Bearer " + r.token;
  EXPECT_EQ(oldTokenSent, 1);
}

}  // namespace auth_repository_itest
