#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace talpex::installation_id {

// The installation's own random id kept in `path` (0600, in the
// application-support folder): read when present and well-formed, else made
// once from 16 secure random bytes (32 lower-case hex digits) and stored.
// Creation never replaces a valid id another process stored first. A damaged
// file is replaced. Throws Error when the file cannot be read or written.
std::string loadOrCreate(const std::filesystem::path& path);

// 32 lower-case hex digits.
bool isWellFormed(std::string_view id);

// A fresh id of the same form, not stored.
std::string generate();

}  // namespace talpex::installation_id
