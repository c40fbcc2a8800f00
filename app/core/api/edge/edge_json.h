#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/runtime/json_read.h"

// Lenient member readers of the edge records: a member of the wrong kind
// reads as absent instead of failing, since invalid entries are dropped.
namespace talpex::edge_json {

// A non-empty text member, else nullopt (absent, null, another type or "").
std::optional<std::string> nonEmptyText(const Json& obj, const char* key);
// A text member, else nullopt.
std::optional<std::string> text(const Json& obj, const char* key);
// An integer member (a JSON number without a fraction part), else nullopt.
std::optional<std::int64_t> integer(const Json& obj, const char* key);

}  // namespace talpex::edge_json
