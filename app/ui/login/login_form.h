#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/core/runtime/json_read.h"

namespace talpex::login_form {

// The sign-in form's address check: "^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}"
// searched in the text (anchored at the start only, so words after a valid
// address pass), case-sensitive. The caller trims the text first.
inline constexpr const char* kEmailPattern = R"(^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})";
// Longer texts never match: the standard matcher recurses once per
// character and overflows the stack on a paste of some tens of thousands.
inline constexpr std::size_t kMaxEmailBytes = 1024;

bool emailPatternMatches(std::string_view email);

// The device limit of a refused sign-in's body: `data.deviceLimit` when the
// body is an object whose `data` is an object and the value is a number (an
// integer as it is, another number cut toward zero); none otherwise, also for
// a number beyond 64 bits.
std::optional<std::int64_t> deviceLimitOf(const Json& body);

}  // namespace talpex::login_form
