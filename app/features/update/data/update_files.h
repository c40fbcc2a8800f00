#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace talpex::update_files {

// Makes the update folder ready: created 0700 when missing (parents too), a
// wider mode narrowed to 0700. A symbolic link, something that is no
// folder, or a folder of another user is refused with a StateError.
void prepareFolder(const std::filesystem::path& folder);

// The SHA-256 of the file as 64 lower-case hexadecimal digits, read as a
// stream. Error when it cannot be read.
std::string sha256Hex(const std::filesystem::path& file);

// The file's length; Error when it cannot be read.
std::int64_t fileSize(const std::filesystem::path& file);

// Deletes a file, ignoring every failure.
void removeQuietly(const std::filesystem::path& file);

}  // namespace talpex::update_files
