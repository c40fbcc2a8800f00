/*
 * Fetches the referral summary and the pages of referral records and turns them into typed values.
 * Both public reads build a request and pass it with their own failure text to _fetchData, which
 * sends it, opens the envelope and gives back the data alone for the read's fromJson. Nothing is
 * kept between calls but the client.
 */
#include "app/features/referral/data/referral_repository.h"

#include "app/core/api/api_contract.h"
#include "app/core/api/api_endpoints.h"

namespace talpex {

namespace {

// The envelope's "message" when it is a text (an empty one too), else the
// fixed text.
std::string failureMessage(const Json& body, const std::string& fixed) {
  const Json* message = body.is_object() ? json_read::find(body, api_contract::messageKey) : nullptr;
  if (message && message->is_string()) return message->get<std::string>();
  return fixed;
}

}  // namespace

Task<Json> ReferralRepository::_fetchData(ApiRequest request, std::string failureText) {
  auto client = _apiClient->requestClient();
  auto send = client->send(request);
  ApiHttpResponse response = co_await std::move(send);
  const Json& body = response.data;
  if (body.is_object()) {
    const Json* code = json_read::find(body, api_contract::codeKey);
    const Json* data = json_read::find(body, api_contract::dataKey);
    // `data` points into the local `response`, so the result is a copy. A success code with null
    // data still ends in the throw below.
    if (code && code->is_number() && *code == api_contract::successCode && data && !data->is_null()) co_return *data;
  }
  // `request` went to send without a move because the error takes it here.
  throw ApiRequestError(HttpError(HttpErrorKind::badResponse, failureMessage(body, failureText), response),
                        std::move(request));
}

Task<ReferralInfo> ReferralRepository::getReferralInfo() {
  auto fetch = _fetchData(api_request::forEndpoint(ApiEndpoints::referralMe), "Failed to load referral info");
  const Json data = co_await std::move(fetch);
  co_return ReferralInfo::fromJson(data);
}

Task<ReferralRecordsPage> ReferralRepository::getReferralRecords(std::int64_t page) {
  auto request = api_request::forEndpoint(ApiEndpoints::referralRecords);
  request.query = {{"page", std::to_string(page)}, {"limit", std::to_string(pageSize)}};
  auto fetch = _fetchData(std::move(request), "Failed to load referral records");
  const Json data = co_await std::move(fetch);
  co_return ReferralRecordsPage::fromJson(data);
}

}  // namespace talpex
