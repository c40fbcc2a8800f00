#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talpex::fnv_hash {

// 64-bit FNV-1a over the bytes.
std::uint64_t fnv1a64(std::string_view bytes);
// The hash read as a signed 64-bit integer, in lower-case hex without leading
// zeros and with "-" before the magnitude when negative ("0" for zero).
std::string signedHex(std::uint64_t hash);

}  // namespace talpex::fnv_hash
