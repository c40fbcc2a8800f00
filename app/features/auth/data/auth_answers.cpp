/*
 * Builds account requests and turns finished replies into records or errors. A body of the wrong
 * shape throws TypeError, while a JSON object that reports no success becomes an ApiRequestError
 * with the backend's message. The token and ticket readers look at the raw body through
 * successData; checkDevice goes through the ApiResponse envelope instead and accepts other codes.
 */
#include "app/features/auth/data/auth_answers.h"

#include "app/core/runtime/errors.h"

namespace talpex::auth_answers {

namespace {

// The body's own rule for the token and the ticket list: a numeric code equal
// to 200 and data that is present and not null.
const Json* successData(const Json& body) {
  const Json* code = json_read::find(body, api_contract::codeKey);
  // Compared as a double, so 200 and 200.0 both pass, while the text "200" does not.
  if (code == nullptr || !code->is_number() || code->get<double>() != api_contract::successCode) return nullptr;
  const Json* data = json_read::find(body, api_contract::dataKey);
  return data != nullptr && !data->is_null() ? data : nullptr;
}

// The body's message text, or the fallback when it has none.
std::string messageOr(const Json& body, const char* fallback) {
  // An empty message text is kept as it is; only a missing or non-text one gives the fallback.
  const Json* message = json_read::find(body, api_contract::messageKey);
  return message != nullptr && message->is_string() ? message->get<std::string>() : std::string(fallback);
}

// Leaves data as raw JSON in the envelope, so that checkDevice can test its type before reading a
// record from it.
Json dataAsIs(const Json& data) { return data; }

}  // namespace

ApiRequest requestAt(const Endpoint& endpoint, std::string path, std::optional<Json> body) {
  ApiRequest out;
  out.method = std::string(endpoint.method);
  out.path = std::move(path);
  out.body = std::move(body);
  return out;
}

ApiRequestError badResponse(const ApiRequest& request, std::string message) {
  return ApiRequestError(HttpError(HttpErrorKind::badResponse, std::move(message)), request);
}

// The result refers into `response` and must not be used after that is gone.
const Json& bodyObject(const ApiHttpResponse& response) {
  if (!response.dataIsJson || !response.data.is_object()) {
    throw TypeError("response body: expected an object, got " +
                    (response.dataIsJson ? json_read::typeName(response.data) : std::string("text")));
  }
  return response.data;
}

std::string ssoToken(const ApiRequest& request, const ApiHttpResponse& response) {
  const Json& body = bodyObject(response);
  if (const Json* data = successData(body)) return json_read::requireString(*data, "ssoToken");
  throw badResponse(request, messageOr(body, "Failed to get SSO token"));
}

CheckDeviceResponse checkDevice(const ApiHttpResponse& response) {
  const auto envelope = ApiResponse<Json>::fromJson(bodyObject(response), dataAsIs);
  if (envelope.data() && envelope.data()->is_object()) return CheckDeviceResponse::fromJson(*envelope.data());
  // Reached when data is missing, null or not an object, such as a list: code 200 then gives true,
  // 403 gives false.
  return CheckDeviceResponse{envelope.code() == api_contract::successCode, std::nullopt, std::nullopt};
}

std::vector<FeedbackItem> feedbacks(const ApiRequest& request, const ApiHttpResponse& response) {
  const Json& body = bodyObject(response);
  const Json* data = successData(body);
  if (data == nullptr) throw badResponse(request, messageOr(body, "Failed to load feedbacks"));
  // successData lets through data of any type but null, so the array check is made here. An empty
  // array passes and gives an empty list.
  if (!data->is_array()) throw TypeError("data: expected an array, got " + json_read::typeName(*data));
  std::vector<FeedbackItem> items;
  items.reserve(data->size());
  for (const Json& item : *data) items.push_back(FeedbackItem::fromJson(item));
  return items;
}

}  // namespace talpex::auth_answers
