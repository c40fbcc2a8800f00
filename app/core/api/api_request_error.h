#pragma once

#include "app/core/api/api_http_response.h"
#include "app/core/api/api_request.h"
#include "app/core/api/http/http_error.h"

namespace talpex {

// A failure of ApiRequestClient: the HTTP client's error with the request
// it belongs to and, when the server answered, the answer's decoded data.
class ApiRequestError : public HttpError {
 public:
  ApiRequestError(HttpError error, ApiRequest request);

  const ApiRequest& request() const noexcept { return _request; }
  // The response with its data (a bad response), or none.
  const std::optional<ApiHttpResponse>& apiResponse() const noexcept { return _apiResponse; }
  // The decoded data of the response; null when there is none.
  const Json& data() const noexcept { return _data; }
  // The failure underneath, as text, where the message is a summary for
  // the user (the edge-rejection error); empty otherwise.
  const std::string& underlying() const noexcept { return _underlying; }
  void setUnderlying(std::string text) { _underlying = std::move(text); }

 private:
  ApiRequest _request;
  std::optional<ApiHttpResponse> _apiResponse;
  Json _data;
  std::string _underlying;
};

}  // namespace talpex
