#pragma once

#include <filesystem>

namespace talpex::private_folder {

// Creates `folder` and every missing folder above it, each one the call
// makes with mode 0700 (never widened by the umask): the product's folders
// hold its credentials, keys and logs, and only their user lists them.
// Folders that exist already are left as they are (a link to a folder
// counts as one). Throws Error with the system's reason when a level cannot
// be made or is no folder.
void create(const std::filesystem::path& folder);

}  // namespace talpex::private_folder
