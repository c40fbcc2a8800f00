#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/core/runtime/unique_fd.h"

namespace talpex::update_files {

// Makes the update folder ready: created 0700 when missing (parents too), a
// wider mode narrowed to 0700. A symbolic link, something that is no
// folder, or a folder of another user is refused with a StateError.
void prepareFolder(const std::filesystem::path& folder);

// The SHA-256 of the file as 64 lower-case hexadecimal digits, read as a
// stream without following a symbolic link. Error when it cannot be read.
std::string sha256Hex(const std::filesystem::path& file);
// The same of the whole file open at `fd`, read from its start whatever the
// descriptor's offset; `name` only goes into the error.
std::string sha256Hex(int fd, const std::filesystem::path& name);

// Opens the installer for reading, close-on-exec, without following a
// symbolic link; anything but a regular file is refused. Error on failure.
// Hashing, making executable and starting go through this one descriptor,
// so a file put at the path meanwhile is never what runs.
UniqueFd openInstaller(const std::filesystem::path& file);

// The file's length; Error when it cannot be read.
std::int64_t fileSize(const std::filesystem::path& file);

// Deletes a file, ignoring every failure.
void removeQuietly(const std::filesystem::path& file);

}  // namespace talpex::update_files
