#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace talpex {

// Key order is kept wherever JSON is written, sent, stored or hashed.
using Json = nlohmann::ordered_json;

namespace json_read {

// Arrays and objects nested deeper than this are refused by parse.
inline constexpr std::size_t maxDepth = 512;

// What a parse may build, for text whose cost its reader bounds (a request
// of another local user): each value and member name costs a node of its
// own, far more than its bytes, and each member of an object is looked up
// among the ones before it.
struct Bounds {
  std::size_t depth = maxDepth;
  std::size_t values = SIZE_MAX;   // values and member names in all
  std::size_t members = SIZE_MAX;  // members of one object
};

// The stores this program writes itself (preferences, credentials) hold a
// few dozen keys. Their files are read whole at every start, and a file of
// many keys costs time quadratic in them (70,000 keys took 8 s to parse):
// past this bound a store is refused as damaged.
inline constexpr Bounds storeBounds{.members = 4096};

// Parses JSON text; FormatError on invalid JSON (the parser's position
// included) and on text beyond the bounds (nesting deeper than maxDepth by
// default), found in one pass before the parser builds anything.
Json parse(std::string_view text, const Bounds& bounds = {});

// The bounds alone, as parse checks them: FormatError past them. A writer
// checks with them what its reader will refuse.
void checkBounds(std::string_view text, const Bounds& bounds);

// Typed readers over an object. "require" fails with TypeError on a missing
// key, a null or a value of another type; "opt" gives nullopt for a missing
// key or null and fails with TypeError on another type. Calling either on a
// value that is not an object is a TypeError too.
const Json& requireObject(const Json& obj, std::string_view key);
const Json& requireArray(const Json& obj, std::string_view key);
std::string requireString(const Json& obj, std::string_view key);
bool requireBool(const Json& obj, std::string_view key);
// Integers only: a fractional number is a TypeError.
std::int64_t requireInt(const Json& obj, std::string_view key);
// Any number, truncated toward zero; RangeError when out of the int64 range.
std::int64_t requireTruncatedInt(const Json& obj, std::string_view key);
double requireDouble(const Json& obj, std::string_view key);
std::vector<std::string> requireStringList(const Json& obj, std::string_view key);

const Json* optObject(const Json& obj, std::string_view key);
const Json* optArray(const Json& obj, std::string_view key);
std::optional<std::string> optString(const Json& obj, std::string_view key);
std::optional<bool> optBool(const Json& obj, std::string_view key);
std::optional<std::int64_t> optInt(const Json& obj, std::string_view key);
std::optional<std::int64_t> optTruncatedInt(const Json& obj, std::string_view key);
std::optional<double> optDouble(const Json& obj, std::string_view key);
std::optional<std::vector<std::string>> optStringList(const Json& obj, std::string_view key);

// The value under key, or nullptr when missing (null is returned as is).
const Json* find(const Json& obj, std::string_view key);

// Conversions of one value (the name is used in error texts).
std::string asString(const Json& v, std::string_view name);
std::int64_t asInt(const Json& v, std::string_view name);
std::int64_t asTruncatedInt(const Json& v, std::string_view name);
double asDouble(const Json& v, std::string_view name);
bool asBool(const Json& v, std::string_view name);
std::vector<std::string> asStringList(const Json& v, std::string_view name);

// A JSON type name for error texts: "null", "string", "int", "double", ...
std::string typeName(const Json& v);

}  // namespace json_read

namespace json_number {

// Range-checked conversions with no undefined behaviour: NaN, infinities and
// values beyond the target range fail with RangeError.
std::int64_t truncateToInt64(double v);
std::int32_t toInt32(std::int64_t v);
std::uint16_t toPort(std::int64_t v);
// True for a finite double that holds a whole number.
bool isWhole(double v);

}  // namespace json_number
}  // namespace talpex
