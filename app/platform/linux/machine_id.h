#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace talpex::machine_id {

// The machine id kept in `path` (normally /etc/machine-id), with "{" and "}"
// removed and surrounding white space trimmed. nullopt when the file is
// missing or unreadable, when nothing is left, or when it holds the
// "uninitialized" placeholder of a first boot: such values are the same on
// many machines and must not identify one.
std::optional<std::string> read(const std::filesystem::path& path);

// HMAC-SHA256 of `id` under `applicationKey`, as 64 lower-case hex digits.
// The raw id never leaves the machine; the derived one is stable for it.
std::string derive(std::string_view id, std::string_view applicationKey);

}  // namespace talpex::machine_id
