#include "app/core/runtime/fnv_hash.h"

#include <fmt/format.h>

namespace talpex::fnv_hash {

std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::string signedHex(std::uint64_t hash) {
  // The magnitude of a negative value is its two's complement; for the
  // smallest value that is 2^63 itself, which the unsigned form holds.
  if (hash >> 63) return fmt::format("-{:x}", ~hash + 1);
  return fmt::format("{:x}", hash);
}

}  // namespace talpex::fnv_hash
