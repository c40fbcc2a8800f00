/*
 * Compares and hashes JSON trees recursively, with objects treated as unordered maps and numbers
 * compared by value. The two functions must change together: whatever equals() treats as the same,
 * hash() has to map to the same number.
 */
#include "app/core/runtime/json_deep.h"

#include <functional>
#include <string>

namespace talpex::json_deep {

namespace {

// Depends on the order of its arguments, so swapping two array elements normally changes the hash.
std::size_t mix(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

bool numbersEqual(const Json& a, const Json& b) {
  if (a.is_number_float() || b.is_number_float()) return a.get<double>() == b.get<double>();
  if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
  if (a.is_number_unsigned() || b.is_number_unsigned()) {
    const Json& u = a.is_number_unsigned() ? a : b;
    const Json& s = a.is_number_unsigned() ? b : a;
    // The sign is checked before the cast, since -1 cast to unsigned would equal 2^64 - 1.
    return s.get<std::int64_t>() >= 0 &&
           static_cast<std::uint64_t>(s.get<std::int64_t>()) == u.get<std::uint64_t>();
  }
  return a.get<std::int64_t>() == b.get<std::int64_t>();
}

}  // namespace

bool equals(const Json& a, const Json& b) {
  // Must precede the type check: a signed 5 and an unsigned 5 have different JSON types.
  if (a.is_number() && b.is_number()) return numbersEqual(a, b);
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    // With equal sizes and unique keys, finding each key of a in b proves the key sets the same.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end() || !equals(it.value(), *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!equals(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

std::size_t hash(const Json& value) {
  if (value.is_object()) {
    // Order-free: the entries' hashes are summed.
    std::size_t sum = 0;
    for (auto it = value.begin(); it != value.end(); ++it) {
      // Mixing the key with its value ties the pair together, so swapping the values of two keys
      // normally changes the sum.
      sum += mix(std::hash<std::string>{}(it.key()), hash(it.value()));
    }
    return mix(0x6f626a, sum);
  }
  if (value.is_array()) {
    std::size_t seed = 0x617272;
    for (const auto& entry : value) seed = mix(seed, hash(entry));
    return seed;
  }
  // Numbers hash by value so that 1 and 1.0 (equal above) agree.
  if (value.is_number()) return std::hash<double>{}(value.get<double>());
  return std::hash<std::string>{}(value.dump());
}

}  // namespace talpex::json_deep
