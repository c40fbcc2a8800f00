/*
 * Turns each account operation into one request and one typed answer. A method builds an
 * ApiRequest from an endpoint and, where needed, a JSON body; _call sends it through _send and
 * hands the response to auth_answers::parseResponse with the fromJson of the wanted record.
 * getSsoToken and getFeedbacks use _send directly, because their answers have readers of their own
 * in auth_answers. No exception is caught on the way, so a failure in sending or reading reaches
 * the awaiting caller.
 */
#include "app/features/auth/data/auth_repository.h"

#include "app/core/api/api_endpoints.h"
#include "app/features/auth/data/auth_answers.h"

namespace talpex {

// The client is co-owned, while `identity` is kept as a plain reference and must outlive the
// repository.
AuthRepository::AuthRepository(std::shared_ptr<ApiClient> apiClient, DeviceInfoManager& identity)
    : _apiClient(std::move(apiClient)), _identity(identity) {}

// `request` is a reference that this coroutine keeps across its suspension, so the caller must
// hold the request until the task is finished. The callers here keep it in their own coroutine
// frame.
Task<ApiHttpResponse> AuthRepository::_send(const ApiRequest& request) {
  auto send = _apiClient->requestClient()->send(request);
  co_return co_await std::move(send);
}

// Takes the request by value, so that it lives in this frame while _send refers to it and is still
// there for parseResponse. T follows from the reader: &UserProfile::fromJson makes this a
// Task<UserProfile>. The template is defined in this source file, so it can be instantiated only
// from here.
template <typename T>
Task<T> AuthRepository::_call(ApiRequest request, T (*reader)(const Json&)) {
  auto send = _send(request);
  const ApiHttpResponse response = co_await std::move(send);
  co_return auth_answers::parseResponse(request, response, reader);
}

// The identity is awaited before the body is built; if that read fails, no sign-in request is
// sent.
Task<LoginResponse> AuthRepository::login(std::string email, std::string password) {
  auto raw = _identity.getRawInfo();
  const auto identity = co_await std::move(raw);
  const auto body = LoginRequest::of(std::move(email), std::move(password), *identity).toJson();
  auto call = _call(auth_answers::request(ApiEndpoints::login, body), &LoginResponse::fromJson);
  co_return co_await std::move(call);
}

// Reads the same record as login, so an answer without `accessToken` or `tokenType` fails with a
// TypeError instead of giving an empty token.
Task<LoginResponse> AuthRepository::refreshToken() {
  auto call = _call(auth_answers::request(ApiEndpoints::authRefresh), &LoginResponse::fromJson);
  co_return co_await std::move(call);
}

Task<std::string> AuthRepository::getSsoToken() {
  // Kept as a named local because it is needed twice: for sending and, after the await, for
  // reading the answer.
  const ApiRequest request = auth_answers::request(ApiEndpoints::ssoToken);
  auto send = _send(request);
  const ApiHttpResponse response = co_await std::move(send);
  co_return auth_answers::ssoToken(request, response);
}

Task<UserProfile> AuthRepository::fetchProfile() {
  auto call = _call(auth_answers::request(ApiEndpoints::me), &UserProfile::fromJson);
  co_return co_await std::move(call);
}

Task<DeviceListResponse> AuthRepository::getDevices() {
  auto call = _call(auth_answers::request(ApiEndpoints::devices), &DeviceListResponse::fromJson);
  co_return co_await std::move(call);
}

Task<BasicSuccessResponse> AuthRepository::deleteDevice(std::string hwid) {
  // The nested braces make a JSON object with one key, as in {"hwid": "abc"}, not an array.
  auto call = _call(auth_answers::request(ApiEndpoints::deleteDevice, Json{{"hwid", std::move(hwid)}}),
                    &BasicSuccessResponse::fromJson);
  co_return co_await std::move(call);
}

Task<VerificationCodeResponse> AuthRepository::sendChangeEmailCode(std::string newEmail) {
  auto call = _call(auth_answers::request(ApiEndpoints::sendChangeEmailCode, Json{{"newEmail", std::move(newEmail)}}),
                    &VerificationCodeResponse::fromJson);
  co_return co_await std::move(call);
}

Task<BasicSuccessResponse> AuthRepository::changeEmail(std::string newEmail, std::string verificationCode) {
  Json body{{"newEmail", std::move(newEmail)}, {"verificationCode", std::move(verificationCode)}};
  auto call = _call(auth_answers::request(ApiEndpoints::changeEmail, std::move(body)), &BasicSuccessResponse::fromJson);
  co_return co_await std::move(call);
}

Task<BasicSuccessResponse> AuthRepository::sendChangePasswordCode() {
  auto call = _call(auth_answers::request(ApiEndpoints::sendChangePasswordCode), &BasicSuccessResponse::fromJson);
  co_return co_await std::move(call);
}

Task<BasicSuccessResponse> AuthRepository::changePassword(std::string currentPassword, std::string newPassword,
                                                          std::string verificationCode) {
  Json body{{"currentPassword", std::move(currentPassword)},
            {"newPassword", std::move(newPassword)},
            {"verificationCode", std::move(verificationCode)}};
  auto call =
      _call(auth_answers::request(ApiEndpoints::changePassword, std::move(body)), &BasicSuccessResponse::fromJson);
  co_return co_await std::move(call);
}

// Gives a plain vector and no record with a fromJson, so it cannot go through _call.
Task<std::vector<FeedbackItem>> AuthRepository::getFeedbacks() {
  const ApiRequest request = auth_answers::request(ApiEndpoints::feedbacks);
  auto send = _send(request);
  const ApiHttpResponse response = co_await std::move(send);
  co_return auth_answers::feedbacks(request, response);
}

Task<FeedbackThread> AuthRepository::getFeedbackMessages(std::string id) {
  // The builder encodes the id as one segment; it is not encoded again.
  auto call = _call(auth_answers::requestAt(ApiEndpoints::feedbackMessagesTemplate, ApiEndpoints::feedbackMessages(id)),
                    &FeedbackThread::fromJson);
  co_return co_await std::move(call);
}

// `id` goes only into the path and `content` only into the body.
Task<FeedbackMessage> AuthRepository::replyFeedback(std::string id, std::string content) {
  auto call = _call(auth_answers::requestAt(ApiEndpoints::feedbackReplyTemplate, ApiEndpoints::feedbackReply(id),
                                          Json{{"content", std::move(content)}}),
                    &FeedbackMessage::fromJson);
  co_return co_await std::move(call);
}

Task<FeedbackResponse> AuthRepository::submitFeedback(std::string category, std::string subject, std::string content) {
  Json body{{"category", std::move(category)}, {"subject", std::move(subject)}, {"content", std::move(content)}};
  auto call = _call(auth_answers::request(ApiEndpoints::feedback, std::move(body)), &FeedbackResponse::fromJson);
  co_return co_await std::move(call);
}

}  // namespace talpex
