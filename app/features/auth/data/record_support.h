#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/core/runtime/json_read.h"
#include "app/core/utils/device_info_manager.h"

// Reading checks, written values, text forms and hashes shared by the account records.
namespace talpex::record_support {

// TypeError unless the value read as `type` is a JSON object.
void requireObject(const Json& value, std::string_view type);

// The raw identity entry `name`, or "" when the map has none.
std::string identityEntry(const IdentityMap& identity, const std::string& name);

// "Type(name: value, name: value)".
std::string form(std::string_view type,
                 std::initializer_list<std::pair<std::string_view, std::string>> fields);

// Value texts: texts as they are, none as "null".
std::string value(const std::optional<std::string>& v);
std::string value(bool v);
std::string value(const std::optional<std::int64_t>& v);

// Written values: none as null.
Json orNull(const std::optional<std::string>& v);
Json orNull(const std::optional<std::int64_t>& v);

// A hash of the record's type and its JSON form (equal records have equal forms).
std::size_t hash(std::string_view type, const Json& form);

}  // namespace talpex::record_support
