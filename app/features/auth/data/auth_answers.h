#pragma once

#include <string>
#include <vector>

#include "app/core/api/api_contract.h"
#include "app/core/api/api_endpoints.h"
#include "app/core/api/api_http_response.h"
#include "app/core/api/api_request.h"
#include "app/core/api/api_request_error.h"
#include "app/core/api/api_response.h"
#include "app/features/auth/data/device_records.h"
#include "app/features/auth/data/feedback_records.h"

// How the account repositories build their requests and read the backend's
// answers into records. No sockets: everything here works on a finished
// ApiHttpResponse.
namespace talpex::auth_answers {

// The request of `endpoint` at its own path, or at `path` made by a path
// builder, with a JSON body or none. No query keys.
ApiRequest requestAt(const Endpoint& endpoint, std::string path, std::optional<Json> body = std::nullopt);
inline ApiRequest request(const Endpoint& endpoint, std::optional<Json> body = std::nullopt) {
  return requestAt(endpoint, std::string(endpoint.path), std::move(body));
}

// The request client's bad-response error with the backend's message; it
// carries the request and no response.
ApiRequestError badResponse(const ApiRequest& request, std::string message);

// The decoded body when it is a JSON object; TypeError otherwise.
const Json& bodyObject(const ApiHttpResponse& response);

// The envelope rule of most account answers: code 200 with data gives the
// record `reader` makes of data; anything else is badResponse with the
// envelope's message. A body that is no envelope fails with TypeError.
template <typename T>
T parseResponse(const ApiRequest& request, const ApiHttpResponse& response, T (*reader)(const Json&)) {
  const auto envelope = ApiResponse<T>::fromJson(bodyObject(response), reader);
  if (envelope.code() == api_contract::successCode && envelope.data()) return *envelope.data();
  throw badResponse(request, envelope.message());
}

// `data.ssoToken` of a code-200 answer with data; else badResponse with the
// body's message or "Failed to get SSO token". Needs no "message" key.
std::string ssoToken(const ApiRequest& request, const ApiHttpResponse& response);

// Never fails on the code: an object `data` is read as the answer, else
// `allowed` is whether the code was 200.
CheckDeviceResponse checkDevice(const ApiHttpResponse& response);

// The tickets of a code-200 answer whose data is a list of objects; without
// data, badResponse with the body's message or "Failed to load feedbacks".
std::vector<FeedbackItem> feedbacks(const ApiRequest& request, const ApiHttpResponse& response);

}  // namespace talpex::auth_answers
