// The credential pages' free routines as tables: the new address's pattern,
// the order of the new password's checks, and the texts of failures.
#include "app/ui/account/credentials/credential_form.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "app/core/api/http/http_error.h"
#include "app/core/runtime/errors.h"

namespace credential_form_test {

using talpex::HttpError;
using talpex::HttpErrorKind;
using talpex::UiText;
namespace form = talpex::credential_form;

TEST(CredentialForm, TheAddressPatternCoversTheWholeText) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"ann@example.com", true},
      {"ann@mail.example.co.uk", true},  // several dots after the at sign
      {"a.b@c.d", true},
      {"änn@例え.jp", true},               // any character but the at sign
      {"ann@example", false},             // no dot after the at sign
      {"ann.smith@example", false},       // a dot before it does not count
      {"ann@example.", false},            // nothing after the last dot
      {"ann@.com", false},                // a dot, but nothing between it and the at sign
      {"ann@..com", true},                // the middle part may itself be a dot
      {"ann@@example.com", false},
      {"ann@exa@mple.com", false},
      {"@example.com", false},
      {"ann@example.com@", false},
      // Trimming is the caller's: outer white space is part of the text here.
      {"ann@example.com ", true},
      {"", false},
      {std::string(2000, 'a') + "@example.com", false},  // past the sign-in form's limit
  };
  for (const auto& c : cases) EXPECT_EQ(form::emailOk(c.text), c.ok) << c.text;
}

TEST(CredentialForm, PasswordChecksRunLengthThenMismatchThenSameAsOld) {
  struct Case {
    std::string current, next, confirm;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"old-one", "abcde", "zzzzzz", "errorNewPasswordMinLength"},  // the length wins over the mismatch
      {"abcde", "abcde", "abcde", "errorNewPasswordMinLength"},     // and over same-as-old
      {"old-one", "abcdef", "abcdeg", "errorNewPasswordMismatch"},
      {"abcdef", "abcdef", "abcdeX", "errorNewPasswordMismatch"},  // the mismatch wins over same-as-old
      {"abcdef", "abcdef", "abcdef", "errorNewPasswordSameAsOld"},
      {"old-one", "abcdef", "abcdef", std::nullopt},
      // UTF-16 code units: an emoji counts 2, a letter outside ASCII 1.
      {"old-one", "ab\U0001F600cd", "ab\U0001F600cd", std::nullopt},
      {"old-one", "a\U0001F600cd", "a\U0001F600cd", "errorNewPasswordMinLength"},
      {"old-one", "äöüäö", "äöüäö", "errorNewPasswordMinLength"},
      // As typed: outer blanks count and make a different password.
      {"old-one", " abcd ", " abcd ", std::nullopt},
      {"secret1", " secret1 ", " secret1 ", std::nullopt},
      {"old-one", " abcde", "abcde", "errorNewPasswordMismatch"},
  };
  for (const auto& c : cases) {
    const auto got = form::passwordCheck(c.current, c.next, c.confirm);
    if (c.error) {
      ASSERT_TRUE(got) << c.next;
      EXPECT_EQ(*got, UiText::of(*c.error)) << c.next;
    } else {
      EXPECT_FALSE(got) << c.next << " gave " << got->key;
    }
  }
}

std::exception_ptr refused(const std::string& message) {
  return std::make_exception_ptr(HttpError(HttpErrorKind::badResponse, message));
}

TEST(CredentialForm, ChangeFailuresMapFirstMatchWins) {
  const auto transport = std::make_exception_ptr(HttpError(HttpErrorKind::connectionError, "connection reset"));
  const auto other = std::make_exception_ptr(talpex::Error("the key ring is locked"));
  struct Case {
    const char* what;
    std::exception_ptr error;
    UiText email;
    UiText password;
  };
  const Case cases[] = {
      {"code", refused("Invalid verification code"), UiText::of("errorCodeInvalid"), UiText::of("errorCodeInvalid")},
      {"code zh", refused("验证码错误"), UiText::of("errorCodeInvalid"), UiText::of("errorCodeInvalid")},
      {"both words", refused("verification failed; currentPassword checked"), UiText::of("errorCodeInvalid"),
       UiText::of("errorCodeInvalid")},
      {"current password", refused("currentPassword is incorrect"), UiText::of("errorChangeEmailFailed"),
       UiText::of("errorCurrentPasswordWrong")},
      {"refused", refused("Email already in use"), UiText::of("errorChangeEmailFailed"),
       UiText::of("errorChangePasswordFailed")},
      {"transport", transport, UiText::of("errorChangeEmailFailed"), UiText::of("errorChangePasswordFailed")},
      {"not a request error", other, UiText::verbatim(talpex::errors::describe(other)),
       UiText::verbatim(talpex::errors::describe(other))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(form::mapChangeFailure(c.error, form::Screen::email), c.email) << c.what;
    EXPECT_EQ(form::mapChangeFailure(c.error, form::Screen::password), c.password) << c.what;
  }
  // A text of its own that holds the words still maps to the code's text.
  const auto wordy = std::make_exception_ptr(talpex::Error("verification store down"));
  EXPECT_EQ(form::mapChangeFailure(wordy, form::Screen::password), UiText::of("errorCodeInvalid"));
}

TEST(CredentialForm, SendCodeFailuresAreTheRequestTextOrTheirOwn) {
  const auto other = std::make_exception_ptr(std::runtime_error("no identity"));
  EXPECT_EQ(form::mapSendCodeFailure(refused("Too many requests")), UiText::of("errorCodeSendFailed"));
  EXPECT_EQ(form::mapSendCodeFailure(std::make_exception_ptr(HttpError(HttpErrorKind::receiveTimeout, "late"))),
            UiText::of("errorCodeSendFailed"));
  EXPECT_EQ(form::mapSendCodeFailure(other), UiText::verbatim("no identity"));
}

}  // namespace credential_form_test
