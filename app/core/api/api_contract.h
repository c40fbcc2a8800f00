#pragma once

#include <string_view>

// What the client relies on of the backend's HTTPS JSON service, in one place
// so that the request client, the edge layer and every repository agree.
namespace talpex::api_contract {

// Envelope of every business answer: {"code": integer, "message": text, "data": any}.
inline constexpr std::string_view codeKey = "code";
inline constexpr std::string_view messageKey = "message";
inline constexpr std::string_view dataKey = "data";
// The envelope code of a normal success; each caller states its own rule on top.
inline constexpr int successCode = 200;

// The platform name the backend's version and announcement queries take;
// the backend offers this system's installer and texts under it.
inline constexpr std::string_view clientPlatform = "linux";

// Error bodies: "errorCode" picks a localized text, "message" is the fallback.
inline constexpr std::string_view errorCodeKey = "errorCode";

// HTTP 401 with this error code: the device was removed; the client signs out.
inline constexpr int deviceRevokedStatus = 401;
inline constexpr std::string_view deviceRevokedCode = "DEVICE_REVOKED";

// Headers of every request sent through the request client (edge calls carry none).
inline constexpr std::string_view contentTypeHeader = "Content-Type";
inline constexpr std::string_view acceptHeader = "Accept";
inline constexpr std::string_view jsonMediaType = "application/json";
inline constexpr std::string_view authorizationHeader = "Authorization";
inline constexpr std::string_view bearerPrefix = "Bearer ";

// A call normally succeeds on an HTTP status in 200-299.
constexpr bool isSuccessStatus(int status) { return status >= 200 && status <= 299; }

// The device-revoked answer, as the request client tests it.
constexpr bool isDeviceRevoked(int status, std::string_view errorCode) {
  return status == deviceRevokedStatus && errorCode == deviceRevokedCode;
}

}  // namespace talpex::api_contract
