#pragma once

#include <filesystem>

#include "app/core/runtime/unique_fd.h"

// Files that root runs, or lets a core of root's read: trusted only when
// the file and every folder above it up to / belong to root (or to this
// process's own user) and nobody else may write them, so that nobody else
// can have changed them or can change them later. The way is walked from /
// by descriptor, each step opened without following a link, so what is
// checked is what is used. A root-owned folder with the sticky bit (/tmp)
// may be writable by all above the target's own folder: nobody else may
// rename or remove what root owns in it. The target's own folder (the one
// holding the file, or the checked folder itself) may not be, since anyone
// could add an entry there. Failures throw Error "unsafe folder|file <path>:
// <reason>".
namespace talpex::trusted_path {

// `file` (absolute) opened O_PATH|O_NOFOLLOW once it passed, to be run by
// that descriptor; an empty descriptor when it or a folder on the way does
// not exist (in a folder that nobody else may write).
UniqueFd openFile(const std::filesystem::path& file);

// Checks `folder` (absolute) and what it holds: every entry must be a
// regular file, trusted itself (a link, a sub-folder or anything else is
// refused). When it does not exist, the part of the way that does is
// checked, and the folder that would hold it as its own: only who may write
// there could make it.
void checkFolder(const std::filesystem::path& folder);

}  // namespace talpex::trusted_path
