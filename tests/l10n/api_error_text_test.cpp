// Error texts of backend failures, the localized-text lookup and the language table.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/core/runtime/errors.h"
#include "app/l10n/api_error_text.h"
#include "app/l10n/app_language_choices.h"
#include "app/l10n/localization_scope.h"
#include "app/l10n/text_keys.h"

namespace api_error_text_test {

using namespace talpex;

namespace {

// Gives the caller a table it owns. The tests keep it in a local, because the references and
// pointers they take from it last no longer than the table does.
std::unique_ptr<AppLocalizations> table(const char* tag) {
  return app_localizations::lookupAppLocalizations(locale::parse(tag));
}

// Builds the error of a reply that did arrive, with its status, content type and raw body. The
// body is never parsed here, so a case can pass broken JSON or an array. The type defaults to
// JSON; a case that needs another one passes it as the third argument.
HttpError failed(int status, std::string body, std::string contentType = "application/json; charset=utf-8") {
  HttpResponse response;
  response.status = status;
  response.headers = {{"Content-Type", std::move(contentType)}};
  response.body = std::move(body);
  return HttpError(HttpErrorKind::badResponse, "Bad response: " + std::to_string(status), response);
}

}  // namespace

// The order of choice is a mapped code first, then a non-empty text message, then the caller's
// fallback. A step that yields nothing hands on to the next one and raises no error.
TEST(ApiErrorText, ResolvesCodeThenMessageThenFallback) {
  const auto en = table("en");
  const auto zh = table("zh");
  struct Case {
    const char* name;
    HttpError error;
    // A reference, not a copy: en and zh are declared before the cases and so outlive them.
    const AppLocalizations& l10n;
    std::string expected;
  };
  // LOGIN_USER_NOT_FOUND wins over the message "no such user", while SOMETHING_NEW has no row in
  // the table and lets "Server says no" through. The lower-case spelling of a known code counts as
  // unmapped, so its message "m" is shown. With text/html the body is not used, even though it
  // would parse as JSON and holds a mapped code.
  const Case cases[] = {
      {"mapped code", failed(400, R"({"errorCode": "LOGIN_USER_NOT_FOUND", "message": "no such user"})"), *en,
       "Email not registered"},
      {"mapped code, other language", failed(403, R"({"errorCode": "FEEDBACK_CLOSED", "message": "closed"})"), *zh,
       zh->feedbackClosedBanner()},
      {"unmapped code with message", failed(400, R"({"errorCode": "SOMETHING_NEW", "message": "Server says no"})"), *en,
       "Server says no"},
      {"code compared exactly", failed(400, R"({"errorCode": "login_user_not_found", "message": "m"})"), *en, "m"},
      {"empty message", failed(400, R"({"errorCode": "SOMETHING_NEW", "message": ""})"), *en, "fallback"},
      {"array body", failed(400, R"([{"errorCode": "LOGIN_USER_NOT_FOUND"}])"), *en, "fallback"},
      {"numeric code counts as absent", failed(400, R"({"errorCode": 42, "message": "m"})"), *en, "m"},
      {"numeric message counts as absent", failed(400, R"({"errorCode": "X", "message": 42})"), *en, "fallback"},
      {"not JSON by type", failed(502, R"({"errorCode": "LOGIN_USER_NOT_FOUND"})", "text/html"), *en, "fallback"},
      {"broken JSON", failed(500, R"({"errorCode": "LOGIN_)"), *en, "fallback"},
      {"no response", HttpError(HttpErrorKind::connectTimeout, "timed out"), *en, "fallback"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The word "fallback" is no product text, so a result equal to it can come from the last step
    // alone.
    EXPECT_EQ(api_error_text::resolveApiError(c.error, c.l10n, "fallback"), c.expected);
  }
  // Reading the code is a step of its own and needs no language table. It answers nullopt when
  // there is no text code to return.
  EXPECT_EQ(api_error_text::extractErrorCode(failed(400, R"({"errorCode": "DEVICE_LIMIT_EXCEEDED"})")),
            "DEVICE_LIMIT_EXCEEDED");
  // The number 7 is not turned into the text "7"; a code of the wrong JSON type is treated like a
  // missing one.
  EXPECT_EQ(api_error_text::extractErrorCode(failed(400, R"({"errorCode": 7})")), std::nullopt);
  EXPECT_EQ(api_error_text::extractErrorCode(failed(400, "[]")), std::nullopt);
  // An error without a response has no body to read, and that too gives nullopt and not an
  // exception.
  EXPECT_EQ(api_error_text::extractErrorCode(HttpError(HttpErrorKind::unknown, "x")), std::nullopt);
}

// The snapshot form makes the same choice, kept as a key (shown anew in
// another language) or the backend's words as they stand.
TEST(ApiErrorText, TheSnapshotFormChoosesAsTheResolvedOne) {
  struct Case {
    const char* name;
    HttpError error;
    // UiText::of holds a key, to be looked up when the text is shown; UiText::verbatim holds
    // finished words that no table translates.
    UiText expected;
  };
  // The three last rows end at the fallback, which is a key here and not a finished text, so it
  // can follow a change of language as well.
  const Case cases[] = {
      {"mapped code", failed(400, R"({"errorCode": "LOGIN_PASSWORD_INCORRECT", "message": "m"})"),
       UiText::of("errorPasswordIncorrect")},
      {"unmapped code with message", failed(400, R"({"errorCode": "NEW", "message": "Server says no"})"),
       UiText::verbatim("Server says no")},
      {"empty message", failed(400, R"({"message": ""})"), UiText::of("errorEmailOrPassword")},
      {"not JSON by type", failed(502, R"({"errorCode": "LOGIN_USER_NOT_FOUND"})", "text/html"),
       UiText::of("errorEmailOrPassword")},
      {"no response", HttpError(HttpErrorKind::connectTimeout, "timed out"), UiText::of("errorEmailOrPassword")},
  };
  for (const char* tag : {"en", "zh"}) {
    const auto l10n = table(tag);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(tag) + ": " + c.name);
      // No table goes into this call, so both passes of the outer loop must give the same
      // snapshot.
      const auto text = api_error_text::resolveApiErrorText(c.error, "errorEmailOrPassword");
      EXPECT_EQ(text, c.expected);
      // Ties the two forms together: the snapshot resolved through a table must read like the
      // direct result from that table. The fallback is a key on one side and the text of that same
      // key on the other; if they differed, the fallback rows would fail.
      EXPECT_EQ(ui_text::resolve(text, *l10n),
                api_error_text::resolveApiError(c.error, *l10n, l10n->errorEmailOrPassword()));
    }
  }
  // The parsed body comes back whole, with deviceLimit still nested under data, so callers can
  // read details beyond the code and the message. A body whose top level is an array gives
  // nullopt.
  EXPECT_EQ(api_error_text::errorBodyObject(failed(400, R"({"data": {"deviceLimit": 3}})")),
            Json({{"data", {{"deviceLimit", 3}}}}));
  EXPECT_EQ(api_error_text::errorBodyObject(failed(400, "[1]")), std::nullopt);
}

TEST(ApiErrorText, EveryMappedKeyHasItsTextInEveryLocale) {
  // The English texts the backend codes stand for.
  const std::map<std::string, std::string> english = {
      {"errorRateLimited", "Too frequent. Please try again in 60 seconds."},
      {"errorCodeInvalid", "Invalid or expired verification code"},
      {"errorCodeTooManyAttempts", "Too many failed attempts. Please request a new code."},
      {"errorEmailNotRegistered", "Email not registered"},
      {"errorEmailAlreadyRegistered", "Email already registered"},
      {"errorCodeSendFailed", "Failed to send code. Please try again later."},
      {"errorPasswordIncorrect", "Incorrect password"},
      {"errorLoginRateLimited", "Too many login attempts. Please try again later."},
      {"errorAccountDisabled", "Account disabled. Please contact support."},
      {"errorDeviceLimit", "Device limit reached. Please remove other devices first."},
      {"feedbackClosedBanner", "This conversation is closed. Please start a new feedback to continue."},
      {"errorValidation", "Invalid input. Please check your information."},
  };
  // Sixteen codes lead to the twelve texts above, so some codes share a text. A new code changes
  // this count, and if it uses a new key it needs a line in the map too.
  EXPECT_EQ(api_error_text::errorCodeTable().size(), 16u);
  const auto en = table("en");
  for (const auto& row : api_error_text::errorCodeTable()) {
    SCOPED_TRACE(std::string(row.errorCode));
    const auto key = text_keys::find(row.textKey);
    // Must stop the test on failure, as the next line dereferences the key.
    ASSERT_TRUE(key.has_value());
    // A mapped key has to be a fixed text: the code carries no arguments, and text() throws a
    // TypeError for a key that takes parameters.
    EXPECT_FALSE(text_keys::isMessage(*key));
    // Guards the at() calls below, which would throw for a key absent from the map and end the
    // test without naming the row.
    ASSERT_TRUE(english.count(std::string(row.textKey)));
    EXPECT_EQ(en->text(row.textKey), english.at(std::string(row.textKey)));
    // The mapping by code and the lookup by key must agree, or a row points to the wrong text.
    EXPECT_EQ(api_error_text::mapErrorCode(row.errorCode, *en), english.at(std::string(row.textKey)));
    for (const auto& locale : app_localizations::supportedLocales()) {
      EXPECT_FALSE(app_localizations::lookupAppLocalizations(locale)->text(row.textKey).empty());
    }
  }
  EXPECT_EQ(api_error_text::mapErrorCode("RESET_CODE_RATE_LIMITED", *en),
            api_error_text::mapErrorCode("VERIFICATION_CODE_RATE_LIMITED", *en));
  // An unmapped code gives nullopt and not an empty string, which is what lets resolveApiError go
  // on to the message.
  EXPECT_EQ(api_error_text::mapErrorCode("DEVICE_REVOKED", *en), std::nullopt);
}

// Two ways to reach the table of a scope: AppLocalizations::of answers null when there is none,
// while l10n returns a reference and therefore has to throw a StateError instead. A missing scope
// and a scope without a table are treated alike.
TEST(LocalizationScope, LookupNeedsATable) {
  LocalizationScope empty;
  LocalizationScope filled{table("de")};
  EXPECT_EQ(AppLocalizations::of(nullptr), nullptr);
  EXPECT_EQ(AppLocalizations::of(&empty), nullptr);
  // Compares addresses: the scope keeps ownership and lends its own table, so the pointer must not
  // be used after the scope is gone.
  EXPECT_EQ(AppLocalizations::of(&filled), filled.table.get());
  EXPECT_EQ(&l10n(&filled), filled.table.get());
  EXPECT_THROW(l10n(nullptr), StateError);
  EXPECT_THROW(l10n(&empty), StateError);
}

TEST(AppLanguageChoices, PickerRowsAndLabels) {
  std::string codes;
  // Joining the codes lets one comparison check their number, order and spelling. The blank after
  // each code is why the expected string ends in one.
  for (const auto& row : app_language_choices::appLanguageChoices()) codes += std::string(row.code) + " ";
  EXPECT_EQ(codes, "system zh zh-TW en th vi id fr de es ru ");
  struct Case {
    const char* code;
    const char* label;
  };
  // "system" has an empty label of its own, while a code outside the list comes back as it was
  // given, such as "pt". The match is exact: "zh_TW" with an underscore and "EN" in capitals are
  // not found and are echoed too.
  const Case cases[] = {
      {"system", ""},       {"zh", "简体中文"},  {"zh-TW", "繁體中文"}, {"en", "English"}, {"th", "ภาษาไทย"},
      {"vi", "Tiếng Việt"}, {"id", "Indonesia"}, {"fr", "Français"},    {"de", "Deutsch"}, {"es", "Español"},
      {"ru", "Русский"},    {"pt", "pt"},        {"zh_TW", "zh_TW"},    {"EN", "EN"},      {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(app_language_choices::nativeLabelForLanguageCode(c.code), c.label);
  }
}

}  // namespace api_error_text_test
