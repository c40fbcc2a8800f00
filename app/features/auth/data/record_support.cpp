/*
 * Small helpers the account records share: an object check for readers, identity lookup for
 * request bodies, and text, null and hash building for the written forms. None of them keeps
 * state.
 */
#include "app/features/auth/data/record_support.h"

#include <functional>

#include "app/core/runtime/errors.h"

namespace talpex::record_support {

void requireObject(const Json& value, std::string_view type) {
  if (!value.is_object()) {
    // `type` is there for the message alone: it names the record whose reading failed.
    throw TypeError(std::string(type) + ": expected an object, got " + json_read::typeName(value));
  }
}

std::string identityEntry(const IdentityMap& identity, const std::string& name) {
  const auto it = identity.find(name);
  return it != identity.end() ? it->second : std::string();
}

// Texts go in without quotes or escaping, so the result is for people and cannot be parsed back.
// No fields give "Type()".
std::string form(std::string_view type,
                 std::initializer_list<std::pair<std::string_view, std::string>> fields) {
  std::string out(type);
  out += "(";
  bool first = true;
  for (const auto& [name, text] : fields) {
    if (!first) out += ", ";
    first = false;
    out += name;
    out += ": ";
    out += text;
  }
  out += ")";
  return out;
}

std::string value(const std::optional<std::string>& v) { return v ? *v : "null"; }

// A string literal would pick this overload, as pointer to bool is a standard conversion; pass a
// std::string instead.
std::string value(bool v) { return v ? "true" : "false"; }

std::string value(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "null"; }

Json orNull(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

Json orNull(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

std::size_t hash(std::string_view type, const Json& form) {
  // Replacing bad UTF-8 keeps the hash from throwing on odd device texts.
  const std::string text = form.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Mixing in the type keeps records of different types with the same JSON form from sharing a
  // hash as a rule.
  return std::hash<std::string_view>{}(type) * 31 + std::hash<std::string>{}(text);
}

}  // namespace talpex::record_support
