/*
 * Maps each error kind to fixed text and builds the error's description from it, so a new kind
 * also needs a case in the switch.
 */
#include "app/core/api/http/http_error.h"

namespace talpex {

namespace http_error {

// Returns views of string literals, so a result stays valid for the whole program.
std::string_view kindName(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::connectTimeout: return "connectTimeout";
    case HttpErrorKind::sendTimeout: return "sendTimeout";
    case HttpErrorKind::receiveTimeout: return "receiveTimeout";
    case HttpErrorKind::badCertificate: return "badCertificate";
    case HttpErrorKind::badResponse: return "badResponse";
    case HttpErrorKind::cancel: return "cancel";
    case HttpErrorKind::connectionError: return "connectionError";
    case HttpErrorKind::unknown: return "unknown";
  }
  // Reached only by a value that matches no enumerator, such as one made by a cast.
  return "unknown";
}

}  // namespace http_error

HttpError::HttpError(HttpErrorKind kind, std::string message, std::optional<HttpResponse> response)
    : Error(message, "HttpError [" + std::string(http_error::kindName(kind)) + "]: " + message),
      _kind(kind),
      _response(std::move(response)) {}

}  // namespace talpex
