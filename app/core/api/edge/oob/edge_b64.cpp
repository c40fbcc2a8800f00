/*
 * Decodes URL-safe base64, restoring missing padding first and turning a decoding error into
 * nullopt.
 */
#include "app/core/api/edge/oob/edge_b64.h"

#include "app/core/runtime/base64.h"
#include "app/core/runtime/errors.h"

namespace talpex::edge_b64 {

std::optional<std::string> edgeB64UrlDecode(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string padded(text);
  // 43 characters leave remainder 3, so one "=" makes 44.
  if (padded.size() % 4 != 0) padded.append(4 - padded.size() % 4, '=');
  try {
    return base64::decodeUrl(padded);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace talpex::edge_b64
