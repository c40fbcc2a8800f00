#include "app/features/vpn/control/remote_control.h"

#include <string_view>

#include "app/core/runtime/errors.h"

namespace talpex {

namespace {

// A number with its fraction dropped (json_number::truncateToInt64 for a
// real); anything else, and a number beyond the 64-bit range, is none.
std::optional<std::int64_t> wholeNumber(const Json& block, std::string_view key) {
  const Json* v = json_read::find(block, key);
  if (!v || !v->is_number()) return std::nullopt;
  try {
    return json_read::asTruncatedInt(*v, key);
  } catch (const RangeError&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<RemoteControl> RemoteControl::tryParse(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  RemoteControl out;
  out.serverTime = wholeNumber(value, "serverTime");
  out.jitterSeconds = wholeNumber(value, "jitterSeconds");
  out.nodesVersion = wholeNumber(value, "nodesVersion");
  out.reconnectBefore = wholeNumber(value, "reconnectBefore");
  return out;
}

}  // namespace talpex
