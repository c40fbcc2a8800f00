#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <typeinfo>

#include "app/core/api/api_contract.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/json_deep.h"
#include "app/core/runtime/json_read.h"

namespace talpex {

namespace api_response {

// Deep equality and hashing of a data value: Json by json_deep (maps in any
// key order), everything else by its own == and std::hash.
template <typename T>
bool dataEquals(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, Json>) {
    return json_deep::equals(a, b);
  } else {
    return a == b;
  }
}

template <typename T>
std::size_t dataHash(const T& value) {
  if constexpr (std::is_same_v<T, Json>) {
    return json_deep::hash(value);
  } else {
    return std::hash<T>{}(value);
  }
}

template <typename T>
std::string dataText(const T& value) {
  if constexpr (std::is_same_v<T, Json>) {
    return value.dump();
  } else if constexpr (std::is_same_v<T, std::string>) {
    return value;
  } else {
    std::ostringstream out;
    out << value;
    return out.str();
  }
}

}  // namespace api_response

// The backend's envelope {"code", "message", "data"} with the data read by
// the caller's converter. An immutable value.
template <typename T>
class ApiResponse {
 public:
  using Converter = std::function<T(const Json&)>;

  ApiResponse(std::int64_t code, std::string message, std::optional<T> data = std::nullopt)
      : _code(code), _message(std::move(message)), _data(std::move(data)) {}

  // "code" must be a number (truncated to an integer), "message" a text;
  // otherwise a TypeError. "data" null or absent gives no data; any other
  // value goes through `converter`.
  static ApiResponse fromJson(const Json& json, const Converter& converter) {
    if (!json.is_object()) throw TypeError("the envelope is " + json_read::typeName(json) + ", not an object");
    const auto code = json_read::requireTruncatedInt(json, api_contract::codeKey);
    auto message = json_read::requireString(json, api_contract::messageKey);
    std::optional<T> data;
    if (const Json* value = json_read::find(json, api_contract::dataKey); value && !value->is_null()) {
      data.emplace(converter(*value));
    }
    return ApiResponse(code, std::move(message), std::move(data));
  }

  std::int64_t code() const noexcept { return _code; }
  const std::string& message() const noexcept { return _message; }
  const std::optional<T>& data() const noexcept { return _data; }

  friend bool operator==(const ApiResponse& a, const ApiResponse& b) {
    if (a._code != b._code || a._message != b._message || a._data.has_value() != b._data.has_value()) return false;
    return !a._data || api_response::dataEquals(*a._data, *b._data);
  }

  std::size_t hash() const {
    std::size_t seed = typeid(T).hash_code();
    auto mix = [&seed](std::size_t v) { seed ^= v + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::int64_t>{}(_code));
    mix(std::hash<std::string>{}(_message));
    mix(_data ? api_response::dataHash(*_data) : 0x6e6f6e65);
    return seed;
  }

  // "ApiResponse<type>(code: 200, message: ok, data: {...})"; no data: "null".
  std::string toString(std::string_view typeName) const {
    return "ApiResponse<" + std::string(typeName) + ">(code: " + std::to_string(_code) + ", message: " + _message +
           ", data: " + (_data ? api_response::dataText(*_data) : std::string("null")) + ")";
  }

 private:
  std::int64_t _code;
  std::string _message;
  std::optional<T> _data;
};

}  // namespace talpex

template <typename T>
struct std::hash<talpex::ApiResponse<T>> {
  std::size_t operator()(const talpex::ApiResponse<T>& r) const { return r.hash(); }
};
