/*
 * Reads the expiry time out of a token without verifying it. expSeconds splits the token, decodes
 * the middle part and extracts the number; jwtExpiry range-checks it, converts it and turns any
 * exception into nullopt, so callers see one kind of failure.
 */
#include "app/core/utils/jwt_expiry.h"

#include <cstdint>
#include <string>

#include "app/core/runtime/base64.h"
#include "app/core/runtime/json_read.h"
#include "app/core/runtime/utf_text.h"

namespace talpex::jwt_expiry {

namespace {

std::optional<std::int64_t> expSeconds(std::string_view token) {
  const auto first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = token.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  // A third dot means more than three parts, which is refused.
  if (token.find('.', second + 1) != std::string_view::npos) return std::nullopt;

  // The padding is restored up to a multiple of four: 10 characters gain "==" and become 12.
  std::string payload(token.substr(first + 1, second - first - 1));
  while (payload.size() % 4 != 0) payload += '=';
  const Json claims = json_read::parse(utf_text::requireUtf8(base64::decodeUrl(payload)));
  if (!claims.is_object()) return std::nullopt;
  const Json* exp = json_read::find(claims, "exp");
  if (exp == nullptr || !exp->is_number()) return std::nullopt;
  // Integers as they are, reals truncated toward zero; beyond int64 throws.
  return json_read::asTruncatedInt(*exp, "exp");
}

}  // namespace

std::optional<WallTime> jwtExpiry(std::string_view token) {
  try {
    const auto secs = expSeconds(token);
    if (!secs) return std::nullopt;
    using std::chrono::seconds;
    // The largest whole number of seconds WallTime can hold; checking first keeps the conversion
    // below from overflowing.
    constexpr auto limit = std::chrono::duration_cast<seconds>(WallTime::duration::max()).count();
    if (*secs > limit || *secs < -limit) return std::nullopt;
    return WallTime(std::chrono::duration_cast<WallTime::duration>(seconds(*secs)));
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace talpex::jwt_expiry
