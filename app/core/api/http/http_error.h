#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/core/api/http/http_response.h"
#include "app/core/runtime/errors.h"

namespace talpex {

// How a request failed, as the backend client's interceptors test it.
enum class HttpErrorKind {
  connectTimeout,
  sendTimeout,
  receiveTimeout,
  badCertificate,
  badResponse,  // the server answered, but not with success; carries the response
  cancel,
  connectionError,
  unknown,
};

// The one failure type of HttpClient. Text form: "HttpError [<kind>]: <message>".
class HttpError : public Error {
 public:
  HttpError(HttpErrorKind kind, std::string message,
            std::optional<HttpResponse> response = std::nullopt);

  HttpErrorKind kind() const noexcept { return _kind; }
  // The response of a bad-response error (and of a proxy that refused the tunnel).
  const std::optional<HttpResponse>& response() const noexcept { return _response; }
  // The tag of the connection the failure happened on (HttpStream::tag);
  // empty when it happened before a connection was there, or untagged.
  const std::string& connectionTag() const noexcept { return _connectionTag; }
  void setConnectionTag(std::string tag) { _connectionTag = std::move(tag); }
  // True once any byte of the request was written to a connection: the
  // server may have acted on it, so only an idempotent request may simply
  // be sent again. False for failures before that (connect, a refused
  // request, a send that wrote nothing).
  bool requestSent() const noexcept { return _requestSent; }
  void setRequestSent(bool sent) noexcept { _requestSent = sent; }

 private:
  HttpErrorKind _kind;
  std::optional<HttpResponse> _response;
  std::string _connectionTag;
  bool _requestSent = false;
};

namespace http_error {

// "connectTimeout", "badResponse", ...: the enum's own names.
std::string_view kindName(HttpErrorKind kind);

}  // namespace http_error
}  // namespace talpex
