#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace talpex::atomic_file {

// Replaces `path` with `bytes` so that a reader sees the old or the new
// content, never a mix: a temporary file in the same folder is written,
// flushed to disk and renamed over the target. Missing parent folders are
// created private (0700, private_folder). Throws Error with the system's reason on failure; the target is
// then unchanged.
void write(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0600);

// The whole file, or nullopt when it does not exist. Throws Error when it
// exists but cannot be read.
std::optional<std::string> read(const std::filesystem::path& path);
// As read(), but a file of more than `maxBytes` is refused with FormatError,
// before its content is read into memory.
std::optional<std::string> read(const std::filesystem::path& path, std::size_t maxBytes);

// The bound of a store that is read whole at every use (the preferences, the
// credentials): a larger file is taken as damaged.
inline constexpr std::size_t storeFileLimit = 16 * 1024 * 1024;

}  // namespace talpex::atomic_file
