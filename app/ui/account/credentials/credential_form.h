#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "app/l10n/ui_text.h"

namespace talpex::credential_form {

// The new address's check before a code is sent:
// "^[^@]+@[^@]+\.[^@]+$" over the whole (trimmed) text. Texts longer than the
// sign-in form's limit never match (the standard matcher recurses per
// character).
inline constexpr const char* kEmailPattern = R"(^[^@]+@[^@]+\.[^@]+$)";
bool emailOk(std::string_view text);

// The new password's checks, in this order, on the values as typed: at
// least 6 UTF-16 code units, the same as the confirmation, not the current
// one. None when all pass.
inline constexpr std::size_t kMinPasswordUnits = 6;
std::optional<UiText> passwordCheck(std::string_view current, std::string_view next, std::string_view confirm);

enum class Screen { email, password };

// The error box's text for a failed change, first match wins: a code
// refused ("verification", "验证码" in the text form), on the password
// screen a wrong current password ("currentPassword"), any other request
// error, else the text form itself.
UiText mapChangeFailure(const std::exception_ptr& error, Screen screen);
// The error box's text for a failed code request: `errorCodeSendFailed` for
// a request error, else the text form.
UiText mapSendCodeFailure(const std::exception_ptr& error);

}  // namespace talpex::credential_form
