#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "app/core/runtime/json_read.h"
#include "app/core/utils/device_info_manager.h"

namespace talpex {

// The sign-in body. Its text form leaves the password out.
struct LoginRequest {
  std::string email{};
  std::string password{};
  std::string deviceId{};
  std::string platform{};
  std::string osVersion{};
  std::string deviceModel{};
  std::string userAgent{};

  // The credentials with the five identity entries of the raw identity map
  // (X-HWID, X-Device-OS, X-Ver-OS, X-Device-Model, User-Agent).
  static LoginRequest of(std::string email, std::string password, const IdentityMap& identity);

  // The seven keys in field order.
  Json toJson() const;
  std::string toString() const;
  std::size_t hash() const;

  bool operator==(const LoginRequest&) const = default;
};

// The answer of sign-in and of token refresh. Its text form leaves the
// access token out.
struct LoginResponse {
  std::string accessToken{};
  std::string tokenType{};
  // A JSON object, or none when the answer had no user (or null).
  std::optional<Json> user{};

  // TypeError on a missing key or a value of the wrong type (`user` must be an object).
  static LoginResponse fromJson(const Json& map);
  Json toJson() const;
  std::string toString() const;
  // Deep over `user`: maps compare in any key order, lists in order.
  std::size_t hash() const;

  friend bool operator==(const LoginResponse& a, const LoginResponse& b);
};

}  // namespace talpex

template <>
struct std::hash<talpex::LoginRequest> {
  std::size_t operator()(const talpex::LoginRequest& v) const noexcept { return v.hash(); }
};
template <>
struct std::hash<talpex::LoginResponse> {
  std::size_t operator()(const talpex::LoginResponse& v) const noexcept { return v.hash(); }
};
