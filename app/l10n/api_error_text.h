#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/core/api/http/http_error.h"
#include "app/core/runtime/json_read.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/ui_text.h"

namespace talpex {

// One row of the backend error-code table: the `errorCode` of an error body
// and the catalogue key of the text shown for it.
struct ApiErrorCodeText {
  std::string_view errorCode;
  std::string_view textKey;
};

namespace api_error_text {

// Every backend error code with a text of its own, in table order.
std::span<const ApiErrorCodeText> errorCodeTable();

// The text of `code` in the given table (compared exactly); none without an entry.
std::optional<std::string> mapErrorCode(std::string_view code, const AppLocalizations& l10n);

// The text to show for a failed backend call: the mapped text of the error
// body's `errorCode`, else its non-empty `message`, else the fallback. A call
// without a response, or whose body is not a JSON object, gives the fallback.
// An `errorCode` or `message` that is not a text counts as absent.
std::string resolveApiError(const HttpError& error, const AppLocalizations& l10n, std::string_view fallback);
// The same choice as a screen's snapshot holds it, resolved where it is
// shown: the code's key, else the message as it stands, else `fallbackKey`.
UiText resolveApiErrorText(const HttpError& error, std::string fallbackKey);

// The decoded body of the error's response when it is a JSON object, or none.
std::optional<Json> errorBodyObject(const HttpError& error);

// The error body's `errorCode` text, or none.
std::optional<std::string> extractErrorCode(const HttpError& error);

}  // namespace api_error_text
}  // namespace talpex
