/*
 * Turns a failed backend call into something the user can read. The error's response is first
 * reduced to a JSON object, from which `choose` picks either a catalogue key or the server's own
 * message. The two public resolvers render that one choice as a finished string or as a `UiText`,
 * so they rank code, message and fallback alike.
 */
#include "app/l10n/api_error_text.h"

#include <array>

#include "app/core/api/api_contract.h"
#include "app/core/api/api_request_error.h"
#include "app/core/runtime/json_read.h"

namespace talpex::api_error_text {

namespace {

// Several codes may share one text key. The table is scanned from the top and the first match
// wins. Keep the array size equal to the number of rows: with fewer rows the rest would be filled
// with empty ones, which an empty code would match.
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

// The decoded body of the error's response when it is a JSON object: the
// request client's own decoding (kept on its errors, made for others).
std::optional<Json> bodyObject(const HttpError& error) {
  // An `ApiRequestError` already carries its decoded response, so nothing is parsed again. This
  // branch returns in every case and does not fall back to the raw response.
  if (const auto* apiError = dynamic_cast<const ApiRequestError*>(&error)) {
    const auto& response = apiError->apiResponse();
    if (!response || !response->dataIsJson || !response->data.is_object()) return std::nullopt;
    return response->data;
  }
  if (!error.response()) return std::nullopt;
  auto decoded = ApiHttpResponse::of(*error.response());
  if (!decoded.dataIsJson || !decoded.data.is_object()) return std::nullopt;
  return std::move(decoded.data);
}

// The member as a text; absent, null or another type counts as none.
std::optional<std::string> textMember(const Json& body, std::string_view key) {
  const Json* v = json_read::find(body, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// What the body names: the key of its known `errorCode`, else its non-empty
// `message`; both empty when neither applies.
struct BodyChoice {
  // A view into `kTable`, so it outlives the body it was chosen from; the message has no such home
  // and is owned here.
  std::string_view key;
  std::string message;
};

BodyChoice choose(const HttpError& error) {
  const auto body = bodyObject(error);
  if (!body) return {};
  // An unknown code does not end the search: a code X_NEW with the message "Try later" gives "Try
  // later".
  if (const auto code = textMember(*body, api_contract::errorCodeKey)) {
    for (const auto& row : kTable) {
      if (row.errorCode == *code) return {row.textKey, {}};
    }
  }
  if (auto message = textMember(*body, api_contract::messageKey); message && !message->empty()) {
    return {{}, std::move(*message)};
  }
  return {};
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
  auto choice = choose(error);
  // `text` throws for an unknown key or for a message with parameters, so each key in `kTable`
  // must name a fixed text.
  if (!choice.key.empty()) return l10n.text(choice.key);
  if (!choice.message.empty()) return std::move(choice.message);
  return std::string(fallback);
}

UiText resolveApiErrorText(const HttpError& error, std::string fallbackKey) {
  auto choice = choose(error);
  if (!choice.key.empty()) return UiText::of(std::string(choice.key));
  if (!choice.message.empty()) return UiText::verbatim(std::move(choice.message));
  return UiText::of(std::move(fallbackKey));
}

std::optional<Json> errorBodyObject(const HttpError& error) { return bodyObject(error); }

// Unlike `mapErrorCode`, this also returns codes that have no row in the table.
std::optional<std::string> extractErrorCode(const HttpError& error) {
  const auto body = bodyObject(error);
  if (!body) return std::nullopt;
  return textMember(*body, api_contract::errorCodeKey);
}

}  // namespace talpex::api_error_text
