/*
 * Builds the sign-in body from credentials and device identity, and reads the token answer shared
 * by sign-in and refresh. The answer keeps `user` as raw JSON, so its comparison and hash treat
 * that part separately with json_deep, while the plain fields go through record_support.
 */
#include "app/features/auth/data/login_records.h"

#include "app/core/runtime/json_deep.h"
#include "app/features/auth/data/record_support.h"

namespace talpex {

// Filled by position: email and password, then the identity entries in the field order of the
// struct. All fields are texts, so the compiler does not notice a changed order.
LoginRequest LoginRequest::of(std::string email, std::string password, const IdentityMap& identity) {
  return LoginRequest{std::move(email),
                      std::move(password),
                      record_support::identityEntry(identity, "X-HWID"),
                      record_support::identityEntry(identity, "X-Device-OS"),
                      record_support::identityEntry(identity, "X-Ver-OS"),
                      record_support::identityEntry(identity, "X-Device-Model"),
                      record_support::identityEntry(identity, "User-Agent")};
}

Json LoginRequest::toJson() const {
  return Json{{"email", email},         {"password", password},       {"deviceId", deviceId},
              {"platform", platform},   {"osVersion", osVersion},     {"deviceModel", deviceModel},
              {"userAgent", userAgent}};
}

std::string LoginRequest::toString() const {
  return record_support::form("LoginRequest", {{"email", email},
                                            {"deviceId", deviceId},
                                            {"platform", platform},
                                            {"osVersion", osVersion},
                                            {"deviceModel", deviceModel},
                                            {"userAgent", userAgent}});
}

// Hashes the full JSON form, password included, to match ==, which compares the password too.
std::size_t LoginRequest::hash() const { return record_support::hash("LoginRequest", toJson()); }

LoginResponse LoginResponse::fromJson(const Json& map) {
  record_support::requireObject(map, "LoginResponse");
  LoginResponse r;
  r.accessToken = json_read::requireString(map, "accessToken");
  r.tokenType = json_read::requireString(map, "tokenType");
  // Copies the object, since the pointer refers into `map`, which may be gone before the response
  // is.
  if (const Json* user = json_read::optObject(map, "user")) r.user = *user;
  return r;
}

Json LoginResponse::toJson() const {
  return Json{{"accessToken", accessToken}, {"tokenType", tokenType}, {"user", user ? *user : Json(nullptr)}};
}

bool operator==(const LoginResponse& a, const LoginResponse& b) {
  // Comparing has_value() here is what makes the last line valid: past this point both users are
  // present or both are none, so *b.user is never read from an empty optional.
  if (a.accessToken != b.accessToken || a.tokenType != b.tokenType || a.user.has_value() != b.user.has_value()) {
    return false;
  }
  // A user {"a":1,"b":2} equals {"b":2,"a":1}.
  return !a.user || json_deep::equals(*a.user, *b.user);
}

// `user` is left out of `fields` and hashed by json_deep. A hash of its dumped text could differ
// with the key order, and two responses that are equal would then get different hashes.
std::size_t LoginResponse::hash() const {
  const Json fields{{"accessToken", accessToken}, {"tokenType", tokenType}};
  return record_support::hash("LoginResponse", fields) * 31 + (user ? json_deep::hash(*user) : 0x6e6f6e65);
}

std::string LoginResponse::toString() const {
  // The `replace` handler puts a replacement character where a text is not valid UTF-8; the
  // default handler would throw from dump().
  const std::string userText =
      user ? user->dump(-1, ' ', false, Json::error_handler_t::replace) : std::string("null");
  return record_support::form("LoginResponse", {{"tokenType", tokenType}, {"user", userText}});
}

}  // namespace talpex
