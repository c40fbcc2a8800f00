#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talpex::edge_b64 {

// URL-safe base64 (RFC 4648 section 5) with or without "=" padding; the
// bytes, or nullopt for an empty text or any decoding error.
std::optional<std::string> edgeB64UrlDecode(std::string_view text);

}  // namespace talpex::edge_b64
