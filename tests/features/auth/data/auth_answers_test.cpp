// The answer rules of the account repositories over finished responses.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/core/runtime/errors.h"
#include "app/features/auth/data/auth_answers.h"
#include "app/features/auth/data/login_records.h"

namespace auth_answers_test {

using namespace talpex;

namespace {

// Runs the answer rules of the repositories on ready-made HTTP 200 responses, with no client or
// network. A test wraps each JSON body with answer(), hands it to one rule, and outcomeOf() turns
// the result into ok, badResponse or typeError so that tables can compare it. The tests show where
// the rules differ: the general envelope insists on a message, the token and ticket rules bring
// their own fallback text, and the device check reads a bad code as a refusal.
ApiHttpResponse answer(const std::string& body, std::string contentType = "application/json") {
  HttpResponse r;
  r.status = 200;
  r.headers = {{"Content-Type", std::move(contentType)}};
  r.body = body;
  return ApiHttpResponse::of(std::move(r));
}

// The rules take the request so that their error can name it. The token and ticket tests pass this
// one too, although it is a login.
const ApiRequest kLogin = auth_answers::request(ApiEndpoints::login, Json{{"email", "a@b.c"}});

enum class Outcome { ok, badResponse, typeError };

// Runs `rule` and tells how it ended; a bad response's message goes to `message`.
Outcome outcomeOf(const std::function<void()>& rule, std::string* message = nullptr) {
  try {
    // An exception of any other type is not caught below and fails the test.
    rule();
    return Outcome::ok;
  } catch (const ApiRequestError& e) {
    EXPECT_EQ(e.kind(), HttpErrorKind::badResponse);
    EXPECT_FALSE(e.response().has_value()) << "the bad-response error carries no response";
    // The message is written for a bad response alone; other outcomes leave it empty, which
    // matches the default in Case.
    if (message) *message = e.message();
    return Outcome::badResponse;
  } catch (const TypeError&) {
    return Outcome::typeError;
  }
}

struct Case {
  const char* name;
  std::string body;
  Outcome outcome;
  std::string message = "";
};

}  // namespace

TEST(AuthAnswers, EnvelopeRuleOfTheRepositories) {
  // The code must be a number and the message a text, even when the call succeeded. A code other
  // than 200, or 200 without data, is a bad response with the backend's message. The fractional
  // 200.7 counts as 200. Data of the wrong shape is a TypeError.
  const Case cases[] = {
      {"code 200 with data", R"({"code": 200, "message": "ok", "data": {"accessToken": "t", "tokenType": "Bearer"}})",
       Outcome::ok},
      {"fractional code", R"({"code": 200.7, "message": "ok", "data": {"accessToken": "t", "tokenType": "Bearer"}})",
       Outcome::ok},
      {"code 400 in an HTTP 200", R"({"code": 400, "message": "Email taken", "data": null})", Outcome::badResponse,
       "Email taken"},
      {"code 200 without data", R"({"code": 200, "message": "empty"})", Outcome::badResponse, "empty"},
      {"code 200, data null", R"({"code": 200, "message": "null data", "data": null})", Outcome::badResponse,
       "null data"},
      {"no message", R"({"code": 200, "data": {"accessToken": "t", "tokenType": "Bearer"}})", Outcome::typeError},
      {"text code", R"({"code": "200", "message": "ok", "data": {}})", Outcome::typeError},
      {"data not a map", R"({"code": 200, "message": "ok", "data": [1]})", Outcome::typeError},
      {"record missing a key", R"({"code": 200, "message": "ok", "data": {"accessToken": "t"}})", Outcome::typeError},
      {"body is a list", R"([{"code": 200}])", Outcome::typeError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared anew for each row, so a message from an earlier row cannot carry over.
    std::string message;
    EXPECT_EQ(outcomeOf([&] { auth_answers::parseResponse(kLogin, answer(c.body), &LoginResponse::fromJson); },
                        &message),
              c.outcome);
    EXPECT_EQ(message, c.message);
  }
  // A body that is not JSON ends as a TypeError too, not as a bad response.
  EXPECT_EQ(outcomeOf([&] {
              auth_answers::parseResponse(kLogin, answer("<html>", "text/html"), &LoginResponse::fromJson);
            }),
            Outcome::typeError);
  // The error names the request it belongs to.
  try {
    auth_answers::parseResponse(kLogin, answer(R"({"code": 401, "message": "no"})"), &LoginResponse::fromJson);
    // Without this the test would pass unnoticed if the rule returned normally.
    FAIL();
  } catch (const ApiRequestError& e) {
    EXPECT_EQ(e.request().path, "/login");
    EXPECT_EQ(e.request().method, "POST");
  }
  const auto noUser = auth_answers::parseResponse(
      kLogin, answer(R"({"code": 200, "message": "ok", "data": {"accessToken": "t", "tokenType": "Bearer"}})"),
      &LoginResponse::fromJson);
  // A sign-in answer without a user is complete.
  EXPECT_FALSE(noUser.user.has_value());
}

TEST(AuthAnswers, SingleSignOnTokenHasItsOwnFallback) {
  // This rule is looser than the general one: a code sent as text counts as not 200 instead of a
  // TypeError, and a missing message gives way to a fixed text. A token that is no text and a body
  // that is no map still end as a TypeError.
  const Case cases[] = {
      {"token", R"({"code": 200, "message": "ok", "data": {"ssoToken": "sso-1"}})", Outcome::ok},
      {"only a code", R"({"code": 500})", Outcome::badResponse, "Failed to get SSO token"},
      {"message given", R"({"code": 403, "message": "Not allowed"})", Outcome::badResponse, "Not allowed"},
      {"code 200, no data", R"({"code": 200, "message": "m"})", Outcome::badResponse, "m"},
      {"text code", R"({"code": "200", "data": {"ssoToken": "x"}})", Outcome::badResponse, "Failed to get SSO token"},
      {"numeric token", R"({"code": 200, "data": {"ssoToken": 5}})", Outcome::typeError},
      {"body is a list", "[]", Outcome::typeError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message;
    EXPECT_EQ(outcomeOf([&] { auth_answers::ssoToken(kLogin, answer(c.body)); }, &message), c.outcome);
    EXPECT_EQ(message, c.message);
  }
  // No message is needed on success. The table compares outcomes alone, so the token itself is
  // checked here.
  EXPECT_EQ(auth_answers::ssoToken(kLogin, answer(R"({"code": 200, "data": {"ssoToken": "sso-1"}})")), "sso-1");
}

TEST(AuthAnswers, DeviceCheckNeverFailsOnTheCode) {
  struct Check {
    const char* name;
    const char* body;
    CheckDeviceResponse expected;
  };
  // A data map decides by itself: with code 500 and allowed true the device is allowed. Without a
  // map the code decides, 200 meaning allowed and 403 refused, and the list [true] counts as no
  // map.
  const Check checks[] = {
      {"200 without data", R"({"code": 200, "message": "ok"})", {true, std::nullopt, std::nullopt}},
      {"403 without data", R"({"code": 403, "message": "limit"})", {false, std::nullopt, std::nullopt}},
      {"data wins over the code", R"({"code": 200, "message": "ok", "data": {"allowed": false, "reason": "full",
        "deviceLimit": 3.0}})", {false, "full", 3}},
      {"data wins over an error code", R"({"code": 500, "message": "x", "data": {"allowed": true}})",
       {true, std::nullopt, std::nullopt}},
      {"data that is no map", R"({"code": 200, "message": "ok", "data": [true]})", {true, std::nullopt, std::nullopt}},
  };
  for (const auto& c : checks) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(auth_answers::checkDevice(answer(c.body)), c.expected);
  }
  // The answer must still be well formed: a missing message, or a data map without the allowed
  // flag, throws.
  EXPECT_THROW(auth_answers::checkDevice(answer(R"({"code": 200})")), TypeError);
  EXPECT_THROW(auth_answers::checkDevice(answer(R"({"code": 200, "message": "ok", "data": {"reason": "x"}})")),
               TypeError);
}

TEST(AuthAnswers, TicketListRule) {
  // An empty list is a valid answer, but under code 500 it is still an error. One bad ticket, or
  // an element that is no map, fails the whole list, so the caller gets no partial result.
  const Case cases[] = {
      {"empty list", R"({"code": 200, "message": "ok", "data": []})", Outcome::ok},
      {"no data, message", R"({"code": 200, "message": "Nothing here"})", Outcome::badResponse, "Nothing here"},
      {"no data, no message", R"({"code": 200})", Outcome::badResponse, "Failed to load feedbacks"},
      {"error code", R"({"code": 500, "data": []})", Outcome::badResponse, "Failed to load feedbacks"},
      {"data is a map", R"({"code": 200, "data": {"uuid": "f1"}})", Outcome::typeError},
      {"one bad ticket", R"({"code": 200, "data": [{"uuid": "f1"}, {"uuid": 2}]})", Outcome::typeError},
      {"an element that is no map", R"({"code": 200, "data": [{"uuid": "f1"}, "f2"]})", Outcome::typeError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message;
    EXPECT_EQ(outcomeOf([&] { auth_answers::feedbacks(kLogin, answer(c.body)); }, &message), c.outcome);
    EXPECT_EQ(message, c.message);
  }
  const auto items = auth_answers::feedbacks(
      kLogin, answer(R"({"code": 200, "data": [{"uuid": "f1"}, {"uuid": "f2", "status": "closed"}]})"));
  // The reads below need both tickets, so the test has to stop here if the count is wrong.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].uuid, "f1");
  EXPECT_EQ(items[1].status, "closed");
}

}  // namespace auth_answers_test
