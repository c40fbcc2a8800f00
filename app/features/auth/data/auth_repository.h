#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/core/api/api_client.h"
#include "app/core/runtime/asio.h"
#include "app/core/utils/device_info_manager.h"
#include "app/features/auth/data/account_change_records.h"
#include "app/features/auth/data/device_records.h"
#include "app/features/auth/data/feedback_records.h"
#include "app/features/auth/data/login_records.h"
#include "app/features/auth/data/user_profile.h"

namespace talpex {

// Typed access to the account endpoints: sign-in, token refresh, single
// sign-on token, profile, devices, e-mail and password change, feedback.
// Every request goes through the shared ApiClient's request client, which
// adds the base URL, headers, bearer token, limits and repairs; nothing is
// added here and no state is kept, so one instance serves the process.
// Failures: the request client's errors unchanged, the bad-response error
// with the backend's message, or a TypeError of a record reader.
class AuthRepository {
 public:
  // `identity` gives the raw identity map of the sign-in body.
  explicit AuthRepository(std::shared_ptr<ApiClient> apiClient,
                          DeviceInfoManager& identity = DeviceInfoManager::instance());

  Task<LoginResponse> login(std::string email, std::string password);
  // Sends the stored token (the request client adds it); the caller stores the new one.
  Task<LoginResponse> refreshToken();
  Task<std::string> getSsoToken();
  Task<UserProfile> fetchProfile();
  Task<DeviceListResponse> getDevices();
  Task<BasicSuccessResponse> deleteDevice(std::string hwid);

  Task<VerificationCodeResponse> sendChangeEmailCode(std::string newEmail);
  Task<BasicSuccessResponse> changeEmail(std::string newEmail, std::string verificationCode);
  Task<BasicSuccessResponse> sendChangePasswordCode();
  Task<BasicSuccessResponse> changePassword(std::string currentPassword, std::string newPassword,
                                            std::string verificationCode);

  Task<std::vector<FeedbackItem>> getFeedbacks();
  // `id` is the ticket's uuid; it travels as one encoded path segment.
  Task<FeedbackThread> getFeedbackMessages(std::string id);
  Task<FeedbackMessage> replyFeedback(std::string id, std::string content);
  Task<FeedbackResponse> submitFeedback(std::string category, std::string subject, std::string content);

 private:
  template <typename T>
  Task<T> _call(ApiRequest request, T (*reader)(const Json&));
  Task<ApiHttpResponse> _send(const ApiRequest& request);

  std::shared_ptr<ApiClient> _apiClient;
  DeviceInfoManager& _identity;
};

}  // namespace talpex
