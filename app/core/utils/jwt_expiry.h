#pragma once

#include <optional>
#include <string_view>

#include "app/core/runtime/clock.h"

namespace talpex::jwt_expiry {

// The "exp" claim of a bearer token as a point in time, read without
// checking the signature: three "."-separated parts, the second base64url
// (padding optional) of strict UTF-8 JSON, an object whose "exp" is a
// number of seconds since the epoch (a real one truncated toward zero).
// nullopt on any failure, including a time outside what WallTime can hold.
std::optional<WallTime> jwtExpiry(std::string_view token);

}  // namespace talpex::jwt_expiry
