/*
 * Reads single members out of parsed JSON so that a missing key or a wrong type gives nullopt.
 * text and integer look the key up through one helper that yields null for a non-object, so
 * callers need not check the container first.
 */
#include "app/core/api/edge/edge_json.h"

namespace talpex::edge_json {

namespace {

const Json* member(const Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> nonEmptyText(const Json& obj, const char* key) {
  auto value = text(obj, key);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

std::optional<std::string> text(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::int64_t> integer(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  if (!v) return std::nullopt;
  // 3600.0 is held as floating point and so reads as absent, though its fraction is zero.
  if (v->is_number_integer()) {
    // Unsigned values above the int64 range are not integers we can hold.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return std::nullopt;
    }
    return v->get<std::int64_t>();
  }
  return std::nullopt;
}

}  // namespace talpex::edge_json
