#pragma once

#include <string>
#include <string_view>

namespace talpex::base64 {

// Standard alphabet with "=" padding.
std::string encode(std::string_view bytes);
// Strict: the standard alphabet, a length that is a multiple of four and
// correct padding; anything else is a FormatError.
std::string decode(std::string_view text);

// URL-safe alphabet ("-" and "_"), written with padding.
std::string encodeUrl(std::string_view bytes);
std::string encodeUrlNoPadding(std::string_view bytes);
// URL-safe alphabet; the padding may be present or left out, but if present
// it must be correct. Anything else is a FormatError.
std::string decodeUrl(std::string_view text);

}  // namespace talpex::base64
