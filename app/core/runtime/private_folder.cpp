/*
 * Makes a folder path from the bottom up: the deepest level is tried first, and parents are made
 * only when the system reports one missing.
 */
#include "app/core/runtime/private_folder.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "app/core/runtime/errors.h"

namespace talpex::private_folder {

namespace {

[[noreturn]] void fail(const std::filesystem::path& folder, int err) {
  throw Error("cannot create folder " + folder.string() + ": " + std::strerror(err));
}

// 0: made or already a folder; otherwise the errno of the failure.
int makeOne(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) return 0;
  if (errno != EEXIST) return errno;
  // stat follows links, so a link to a folder passes; a plain file gives ENOTDIR.
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace

void create(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  const int err = makeOne(folder);
  if (err == 0) return;
  const auto parent = folder.parent_path();
  // Only ENOENT can be cured by making the parent. A root or a bare relative name has none to
  // make, which also ends the recursion.
  if (err != ENOENT || parent == folder || parent.empty()) fail(folder, err);
  create(parent);
  if (const int again = makeOne(folder); again != 0) fail(folder, again);
}

}  // namespace talpex::private_folder
