#include "app/l10n/api_error_text.h"

#include <array>

#include "app/core/api/api_contract.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/json_read.h"
#include "app/core/runtime/utf_text.h"

namespace talpex::api_error_text {

namespace {

constexpr std::array<ApiErrorCodeText, 16> kTable = {{
    {"RESET_CODE_RATE_LIMITED", "errorRateLimited"},
    {"RESET_CODE_INVALID", "errorCodeInvalid"},
    {"RESET_CODE_TOO_MANY_ATTEMPTS", "errorCodeTooManyAttempts"},
    {"USER_NOT_FOUND", "errorEmailNotRegistered"},
    {"VERIFICATION_CODE_RATE_LIMITED", "errorRateLimited"},
    {"VERIFICATION_CODE_INVALID", "errorCodeInvalid"},
    {"VERIFICATION_CODE_TOO_MANY_ATTEMPTS", "errorCodeTooManyAttempts"},
    {"EMAIL_ALREADY_REGISTERED", "errorEmailAlreadyRegistered"},
    {"EMAIL_SEND_FAILED", "errorCodeSendFailed"},
    {"LOGIN_USER_NOT_FOUND", "errorEmailNotRegistered"},
    {"LOGIN_PASSWORD_INCORRECT", "errorPasswordIncorrect"},
    {"LOGIN_RATE_LIMITED", "errorLoginRateLimited"},
    {"LOGIN_ACCOUNT_DISABLED", "errorAccountDisabled"},
    {"DEVICE_LIMIT_EXCEEDED", "errorDeviceLimit"},
    {"FEEDBACK_CLOSED", "feedbackClosedBanner"},
    {"VALIDATION_ERROR", "errorValidation"},
}};

// A JSON body decoded, as the request client decodes response data; none
// for any other body.
std::optional<Json> decodeJson(const HttpResponse& response) {
  std::string type = utf_text::asciiLower(response.header("content-type"));
  type = utf_text::trim(type.substr(0, type.find(';')));
  const bool json = type == "application/json" || type.ends_with("+json");
  if (!json) return std::nullopt;
  try {
    return json_read::parse(response.body);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

// The decoded body of the error's response when it is a JSON object.
std::optional<Json> bodyObject(const HttpError& error) {
  const auto& response = error.response();
  if (!response) return std::nullopt;
  std::optional<Json> data = decodeJson(*response);
  if (!data || !data->is_object()) return std::nullopt;
  return data;
}

// The member as a text; absent, null or another type counts as none.
std::optional<std::string> textMember(const Json& body, std::string_view key) {
  const Json* v = json_read::find(body, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

}  // namespace

std::span<const ApiErrorCodeText> errorCodeTable() { return kTable; }

std::optional<std::string> mapErrorCode(std::string_view code, const AppLocalizations& l10n) {
  for (const auto& row : kTable) {
    if (row.errorCode == code) return l10n.text(row.textKey);
  }
  return std::nullopt;
}

std::string resolveApiError(const HttpError& error, const AppLocalizations& l10n, std::string_view fallback) {
  const auto body = bodyObject(error);
  if (!body) return std::string(fallback);
  if (const auto code = textMember(*body, api_contract::errorCodeKey)) {
    if (auto text = mapErrorCode(*code, l10n)) return *text;
  }
  if (auto message = textMember(*body, api_contract::messageKey); message && !message->empty()) return *message;
  return std::string(fallback);
}

std::optional<std::string> extractErrorCode(const HttpError& error) {
  const auto body = bodyObject(error);
  if (!body) return std::nullopt;
  return textMember(*body, api_contract::errorCodeKey);
}

}  // namespace talpex::api_error_text
