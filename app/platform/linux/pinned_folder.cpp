/*
 * Opens folders as descriptors and works on their entries relative to those, while the stored path
 * serves to word errors. open() resolves a path by name once, and child() goes one level down from
 * a held descriptor. open() checks neither owner nor mode, so requireOwn() has to follow where
 * they matter; child() checks the owner and sets the mode itself. Removal is best effort: its
 * errors are dropped and what cannot be removed stays.
 */
#include "app/platform/linux/pinned_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "app/core/runtime/errors.h"

namespace talpex {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kDeepest = 16;  // folders below a cleared one, more is left alone

[[noreturn]] void unsafe(const std::filesystem::path& path, const std::string& reason) {
  throw Error(fmt::format("unsafe folder {}: {}", path.string(), reason));
}

// Why `name` in `folder` did not open as a folder.
std::string openFailure(int folder, const char* name) {
  // Saved first, since the fstatat below may overwrite errno.
  const int error = errno;
  struct stat st {};
  // A link opened with O_DIRECTORY and O_NOFOLLOW can fail with either error, so a second look at
  // the entry itself tells a link from a plain file.
  if (error == ENOTDIR || error == ELOOP) {
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return "a link in place of a folder";
    return "not a folder";
  }
  return std::strerror(error);
}

struct stat statOf(int fd, const std::filesystem::path& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) unsafe(path, std::strerror(errno));
  return st;
}

void clearFolder(int fd, int depth) noexcept;

void removeEntry(int folder, const char* name, int depth) noexcept {
  // Without AT_REMOVEDIR this removes files and links; Linux answers EISDIR for a folder, the one
  // case that goes on below.
  if (::unlinkat(folder, name, 0) == 0 || errno != EISDIR) return;
  UniqueFd inner(::openat(folder, name, kFolderFlags));
  if (!inner.valid()) return;
  clearFolder(inner.get(), depth + 1);
  ::unlinkat(folder, name, AT_REMOVEDIR);
}

void clearFolder(int fd, int depth) noexcept {
  // clear() starts at depth 0, remove() enters its folder at depth 1. At 17 nothing is listed, so
  // a folder there goes only when it is empty, and otherwise its parents stay too.
  if (depth > kDeepest) return;
  // closedir closes the descriptor it works on, so the listing gets a duplicate and fd stays open
  // for the removals. Duplicates share one read position, hence the rewind before reading.
  const int listed = ::dup(fd);
  if (listed < 0) return;
  DIR* dir = ::fdopendir(listed);
  if (!dir) {
    ::close(listed);
    return;
  }
  ::rewinddir(dir);
  // Names are gathered first, so that no entry is removed while readdir is still walking the
  // folder.
  std::vector<std::string> names;
  // An exception must not leave this noexcept function. When memory runs out the listing ends
  // early, and the names gathered so far are still removed.
  try {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
  } catch (...) {
  }
  ::closedir(dir);
  for (const auto& name : names) removeEntry(fd, name.c_str(), depth);
}

}  // namespace

PinnedFolder PinnedFolder::open(const std::filesystem::path& path, mode_t mode) {
  // ENOENT means that a parent is missing. Failures to make folders are not reported here: the
  // open below then fails and gives the reason. A folder that already exists keeps its mode.
  if (::mkdir(path.c_str(), mode) != 0 && errno == ENOENT) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    ::mkdir(path.c_str(), mode);
  }
  UniqueFd fd(::open(path.c_str(), kFolderFlags));
  if (!fd.valid()) unsafe(path, openFailure(AT_FDCWD, path.c_str()));
  return PinnedFolder(path, std::move(fd));
}

void PinnedFolder::_requireOwner() const {
  const auto st = statOf(_fd.get(), _path);
  if (st.st_uid != ::geteuid()) unsafe(_path, fmt::format("owned by uid {}", st.st_uid));
}

void PinnedFolder::requireOwn() const {
  _requireOwner();
  if ((statOf(_fd.get(), _path).st_mode & (S_IWGRP | S_IWOTH)) != 0) unsafe(_path, "writable by group or others");
}

PinnedFolder PinnedFolder::child(const std::string& name, mode_t mode) const {
  const auto path = _path / name;
  // EEXIST passes whatever the entry is, since the openat below refuses anything but a folder.
  if (::mkdirat(_fd.get(), name.c_str(), mode) != 0 && errno != EEXIST) unsafe(path, std::strerror(errno));
  UniqueFd fd(::openat(_fd.get(), name.c_str(), kFolderFlags));
  if (!fd.valid()) unsafe(path, openFailure(_fd.get(), name.c_str()));
  PinnedFolder folder(path, std::move(fd));
  // The owner first: root may change the mode of anybody's folder.
  folder._requireOwner();
  if (::fchmod(folder._fd.get(), mode) != 0) unsafe(path, std::strerror(errno));
  return folder;
}

UniqueFd PinnedFolder::create(const std::string& name, mode_t mode, uid_t uid, gid_t gid) const {
  const auto path = _path / name;
  // A folder of this name is not removed and ends in the error below.
  if (::unlinkat(_fd.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
    throw Error(fmt::format("cannot replace {}: {}", path.string(), std::strerror(errno)));
  }
  UniqueFd fd(::openat(_fd.get(), name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd.valid()) throw Error(fmt::format("cannot create {}: {}", path.string(), std::strerror(errno)));
  // Only root can count on giving files away, so for another user a refused fchown is ignored and
  // the file stays its own.
  if (::fchown(fd.get(), uid, gid) != 0 && ::geteuid() == 0) {
    throw Error(fmt::format("cannot hand {} over: {}", path.string(), std::strerror(errno)));
  }
  // Exactly `mode`, whatever the umask took away.
  if (::fchmod(fd.get(), mode) != 0) throw Error(fmt::format("cannot set the mode of {}: {}", path.string(), std::strerror(errno)));
  return fd;
}

UniqueFd PinnedFolder::append(const std::string& name, mode_t mode) const {
  // There is no O_EXCL here: an existing file is opened with its content, owner and mode
  // unchanged.
  UniqueFd fd(::openat(_fd.get(), name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd.valid()) throw Error(fmt::format("cannot open {}: {}", (_path / name).string(), std::strerror(errno)));
  return fd;
}

void PinnedFolder::write(const std::string& name, std::string_view bytes, mode_t mode, uid_t uid, gid_t gid) const {
  const UniqueFd fd = create(name, mode, uid, gid);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // One call may take fewer bytes than offered: if 4 of 10 are taken, the next call starts at
    // offset 4 with 6 left. Empty input skips the loop and leaves an empty file.
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Error(fmt::format("cannot write {}: {}", (_path / name).string(), std::strerror(errno)));
    done += static_cast<std::size_t>(n);
  }
}

void PinnedFolder::remove(const std::string& name) const noexcept { removeEntry(_fd.get(), name.c_str(), 0); }

void PinnedFolder::clear() const noexcept { clearFolder(_fd.get(), 0); }

}  // namespace talpex
