/*
 * Checks typed credentials and turns failed requests into texts for the page. The checks give back
 * the first problem found; the failure mappings look at the error's text or type and fall back on
 * showing the text as it is.
 */
#include "app/ui/account/credentials/credential_form.h"

#include <regex>

#include "app/core/api/http/http_error.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/utf_text.h"
#include "app/ui/login/login_form.h"

namespace talpex::credential_form {

namespace credential_form_internal {

// Text that is not valid UTF-8 is decoded leniently first, so that it still has a length. A
// character outside the basic plane counts as 2 units, so three such emoji reach the minimum of 6.
std::size_t units(std::string_view text) {
  return utf_text::isValidUtf8(text) ? utf_text::utf16Length(text)
                                     : utf_text::utf16Length(utf_text::decodeLenient(text));
}

}  // namespace credential_form_internal

bool emailOk(std::string_view text) {
  if (text.size() > login_form::kMaxEmailBytes) return false;
  // Compiled once, at the first call that passes the length test.
  static const std::regex pattern(kEmailPattern);
  return std::regex_match(text.begin(), text.end(), pattern);
}

std::optional<UiText> passwordCheck(std::string_view current, std::string_view next, std::string_view confirm) {
  if (credential_form_internal::units(next) < kMinPasswordUnits) return UiText::of("errorNewPasswordMinLength");
  if (next != confirm) return UiText::of("errorNewPasswordMismatch");
  if (current == next) return UiText::of("errorNewPasswordSameAsOld");
  return std::nullopt;
}

UiText mapChangeFailure(const std::exception_ptr& error, Screen screen) {
  const std::string text = errors::describe(error);
  // Tested before the error's type: an HttpError that mentions the code would otherwise get the
  // general message.
  if (text.find("verification") != std::string::npos || text.find("验证码") != std::string::npos) {
    return UiText::of("errorCodeInvalid");
  }
  if (screen == Screen::password && text.find("currentPassword") != std::string::npos) {
    return UiText::of("errorCurrentPasswordWrong");
  }
  if (errors::is<HttpError>(error)) {
    return UiText::of(screen == Screen::email ? "errorChangeEmailFailed" : "errorChangePasswordFailed");
  }
  return UiText::verbatim(text);
}

UiText mapSendCodeFailure(const std::exception_ptr& error) {
  if (errors::is<HttpError>(error)) return UiText::of("errorCodeSendFailed");
  return UiText::verbatim(errors::describe(error));
}

}  // namespace talpex::credential_form
