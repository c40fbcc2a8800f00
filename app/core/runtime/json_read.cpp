/*
 * Parses JSON text within set bounds and reads typed values out of it, reporting failures as
 * FormatError, TypeError or RangeError. The text is scanned against the bounds before the parser
 * sees it. The readers are layered: find() looks up a key, requireValue() and optValue() decide
 * what absence means, and the as... functions check the type and convert. Errors raised there
 * carry the name or key they were asked for. The number helpers at the end do the range-checked
 * narrowing.
 */
#include "app/core/runtime/json_read.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "app/core/runtime/errors.h"

namespace talpex {
namespace json_read {

namespace {

[[noreturn]] void wrongType(std::string_view name, std::string_view expected, const Json& v) {
  throw TypeError(fmt::format("{}: expected {}, got {}", name, expected, typeName(v)));
}

const Json& objectOrThrow(const Json& obj, std::string_view key) {
  if (!obj.is_object()) wrongType(key, "a value in an object", obj);
  return obj;
}

// A null value counts as missing, just like an absent key. The reference points into obj and lives
// no longer than it.
const Json& requireValue(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  if (v == nullptr || v->is_null()) {
    throw TypeError(fmt::format("{}: required value is missing", key));
  }
  return *v;
}

// Merges absent and null into nullptr, whereas find() returns a pointer to the null value.
const Json* optValue(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  if (v == nullptr || v->is_null()) return nullptr;
  return v;
}

}  // namespace

// The parser itself is iterative, but copying, comparing and writing a value
// recurse once per level: a deeply nested input would overflow the stack
// later, far from here. One linear pass outside strings counts the levels,
// the places a value or member name may begin (after "[", "{", "," and ":",
// so at least as many as there are), and the members of each open object.
void checkBounds(std::string_view text, const Bounds& bounds) {
  std::vector<std::size_t> members;  // per open level
  // Only a starting capacity: it stays small when the depth bound is large, and the vector grows
  // if nesting goes further.
  members.reserve(std::min<std::size_t>(bounds.depth, 64));
  // Starts at 1 for the outermost value. "[1,2]" then adds one for the bracket and one for the
  // comma, giving 3: the array and its two numbers. "[]" counts 2, one more than it holds.
  std::size_t values = 1;
  bool inString = false;
  const auto countValue = [&](std::size_t at) {
    if (++values > bounds.values) {
      throw FormatError(fmt::format("JSON holds more than {} values and names at byte {}", bounds.values, at + 1));
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        // Checked before the push, so a depth of 2 admits "[[1]]" and refuses the third opening
        // bracket.
        if (members.size() == bounds.depth) {
          throw FormatError(fmt::format("JSON nested deeper than {} levels at byte {}", bounds.depth, i + 1));
        }
        members.push_back(0);
        countValue(i);
        break;
      case ']':
      case '}':
        // Brackets are not matched by kind, and a surplus closing one is ignored: malformed text
        // is left for the parser to refuse.
        if (!members.empty()) members.pop_back();
        break;
      case ':':
        // Members are counted by their colons, so a name that occurs twice counts twice.
        if (!members.empty() && ++members.back() > bounds.members) {
          throw FormatError(fmt::format("JSON object holds more than {} members at byte {}", bounds.members, i + 1));
        }
        // A colon also announces a value, so it counts toward the total as a comma does.
        [[fallthrough]];
      case ',':
        countValue(i);
        break;
      default:
        break;
    }
  }
}

Json parse(std::string_view text, const Bounds& bounds) {
  checkBounds(text, bounds);
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& e) {
    throw FormatError(fmt::format("invalid JSON at byte {}", e.byte));
  } catch (const nlohmann::json::exception& e) {
    throw FormatError(e.what());  // e.g. a number too large for a double
  }
}

std::string typeName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "object";
    case Json::value_t::array: return "array";
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "int";
    case Json::value_t::number_float: return "double";
    default: return "other";
  }
}

// Returns nullptr only for an absent key; an obj that is no object throws TypeError. The pointer
// refers into obj, so it must not outlive obj or a change to it.
const Json* find(const Json& obj, std::string_view key) {
  const Json& o = objectOrThrow(obj, key);
  auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}

std::string asString(const Json& v, std::string_view name) {
  if (!v.is_string()) wrongType(name, "a string", v);
  return v.get<std::string>();
}

bool asBool(const Json& v, std::string_view name) {
  if (!v.is_boolean()) wrongType(name, "a bool", v);
  return v.get<bool>();
}

std::int64_t asInt(const Json& v, std::string_view name) {
  // is_number_integer() is true for unsigned values too, so they are excluded here and get their
  // own range check below.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw RangeError(fmt::format("{}: {} is out of range", name, u));
    }
    return static_cast<std::int64_t>(u);
  }
  // Floats end up here, even whole ones such as 1.0; asTruncatedInt() is the reader that accepts
  // them.
  wrongType(name, "an int", v);
}

std::int64_t asTruncatedInt(const Json& v, std::string_view name) {
  if (v.is_number_float()) {
    try {
      // The fraction is cut toward zero: 2.9 gives 2 and -2.9 gives -2.
      return json_number::truncateToInt64(v.get<double>());
    } catch (const RangeError&) {
      // Thrown anew because truncateToInt64() does not know the field's name.
      throw RangeError(fmt::format("{}: {} is out of range", name, v.dump()));
    }
  }
  if (v.is_number()) return asInt(v, name);
  wrongType(name, "a number", v);
}

double asDouble(const Json& v, std::string_view name) {
  if (!v.is_number()) wrongType(name, "a number", v);
  // Integers are accepted as well; beyond 2^53 they may be rounded to the nearest double.
  return v.get<double>();
}

std::vector<std::string> asStringList(const Json& v, std::string_view name) {
  if (!v.is_array()) wrongType(name, "a list", v);
  std::vector<std::string> out;
  out.reserve(v.size());
  // One element that is no string fails the whole list, and the error names the list, not the
  // position.
  for (const auto& e : v) out.push_back(asString(e, name));
  return out;
}

const Json& requireObject(const Json& obj, std::string_view key) {
  const Json& v = requireValue(obj, key);
  if (!v.is_object()) wrongType(key, "an object", v);
  return v;
}

const Json& requireArray(const Json& obj, std::string_view key) {
  const Json& v = requireValue(obj, key);
  if (!v.is_array()) wrongType(key, "a list", v);
  return v;
}

std::string requireString(const Json& obj, std::string_view key) {
  return asString(requireValue(obj, key), key);
}
bool requireBool(const Json& obj, std::string_view key) { return asBool(requireValue(obj, key), key); }
std::int64_t requireInt(const Json& obj, std::string_view key) {
  return asInt(requireValue(obj, key), key);
}
std::int64_t requireTruncatedInt(const Json& obj, std::string_view key) {
  return asTruncatedInt(requireValue(obj, key), key);
}
double requireDouble(const Json& obj, std::string_view key) {
  return asDouble(requireValue(obj, key), key);
}
std::vector<std::string> requireStringList(const Json& obj, std::string_view key) {
  return asStringList(requireValue(obj, key), key);
}

// Optional covers only absence and null: in this and the other opt... readers a present value of
// the wrong type still throws.
const Json* optObject(const Json& obj, std::string_view key) {
  const Json* v = optValue(obj, key);
  if (v && !v->is_object()) wrongType(key, "an object", *v);
  return v;
}
const Json* optArray(const Json& obj, std::string_view key) {
  const Json* v = optValue(obj, key);
  if (v && !v->is_array()) wrongType(key, "a list", *v);
  return v;
}
std::optional<std::string> optString(const Json& obj, std::string_view key) {
  const Json* v = optValue(obj, key);
  if (!v) return std::nullopt;
  return asString(*v, key);
}
std::optional<bool> optBool(const Json& obj, std::string_view key) {
  const Json* v = optValue(obj, key);
  if (!v) return std::nullopt;
  return asBool(*v, key);
}
std::optional<std::int64_t> optInt(const Json& obj, std::string_view key) {
  const Json* v = optValue(obj, key);
  if (!v) return std::nullopt;
  return asInt(*v, key);
}
std::optional<std::int64_t> optTruncatedInt(const Json& obj, std::string_view key) {
  const Json* v = optValue(obj, key);
  if (!v) return std::nullopt;
  return asTruncatedInt(*v, key);
}
std::optional<double> optDouble(const Json& obj, std::string_view key) {
  const Json* v = optValue(obj, key);
  if (!v) return std::nullopt;
  return asDouble(*v, key);
}
std::optional<std::vector<std::string>> optStringList(const Json& obj, std::string_view key) {
  const Json* v = optValue(obj, key);
  if (!v) return std::nullopt;
  return asStringList(*v, key);
}

}  // namespace json_read

namespace json_number {

std::int64_t truncateToInt64(double v) {
  // NaN has to be stopped here, since it would pass both comparisons below and reach a cast with
  // undefined behaviour.
  if (!std::isfinite(v)) throw RangeError("not a finite number");
  const double t = std::trunc(v);
  // 2^63 is exactly representable; anything at or above it does not fit.
  if (t >= 9223372036854775808.0 || t < -9223372036854775808.0) {
    throw RangeError(fmt::format("{} is out of the integer range", v));
  }
  return static_cast<std::int64_t>(t);
}

std::int32_t toInt32(std::int64_t v) {
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
    throw RangeError(fmt::format("{} is out of the 32-bit range", v));
  }
  return static_cast<std::int32_t>(v);
}

std::uint16_t toPort(std::int64_t v) {
  // Port 0 is accepted.
  if (v < 0 || v > 65535) throw RangeError(fmt::format("{} is not a port", v));
  return static_cast<std::uint16_t>(v);
}

// The finite check rules out infinity, which equals its own truncation. A whole number need not
// fit an integer: 1e300 passes here but truncateToInt64() throws on it.
bool isWhole(double v) { return std::isfinite(v) && std::trunc(v) == v; }

}  // namespace json_number
}  // namespace talpex
