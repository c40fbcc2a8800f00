/*
 * Joins an HTTP error with its request and decodes the response once, at construction, if there is
 * one.
 */
#include "app/core/api/api_request_error.h"

namespace talpex {

ApiRequestError::ApiRequestError(HttpError error, ApiRequest request)
    : HttpError(std::move(error)), _request(std::move(request)) {
  if (response()) {
    _apiResponse = ApiHttpResponse::of(*response());
    _data = _apiResponse->data;
  }
}

}  // namespace talpex
