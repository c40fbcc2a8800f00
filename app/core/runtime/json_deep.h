#pragma once

#include <cstddef>

#include "app/core/runtime/json_read.h"

// Deep equality and hashing of JSON values in which objects compare as maps:
// the same keys with deeply equal values, in any order. Arrays compare
// element by element in order. Json's own == depends on key order.
namespace talpex::json_deep {

bool equals(const Json& a, const Json& b);
// Equal values (by equals) give equal hashes.
std::size_t hash(const Json& value);

}  // namespace talpex::json_deep
