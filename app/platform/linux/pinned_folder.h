#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "app/core/runtime/unique_fd.h"

namespace talpex {

// A folder the worker opened once without following a link in its place
// (O_DIRECTORY|O_NOFOLLOW) and works in only through that descriptor, so
// whoever swaps a link in for the folder or one of its entries afterwards
// steers none of root's file operations. Failures throw Error; those about
// the folder itself read "unsafe folder <path>: <reason>".
class PinnedFolder {
 public:
  // `path`, made with `mode` (and its missing parents) when it is missing.
  static PinnedFolder open(const std::filesystem::path& path, mode_t mode);

  PinnedFolder(PinnedFolder&&) noexcept = default;
  PinnedFolder& operator=(PinnedFolder&&) noexcept = default;

  // Throws unless the folder is this process's effective user's and nobody
  // else may write in it.
  void requireOwn() const;
  // Entry `name` as a folder of this user with exactly `mode`, made when missing.
  PinnedFolder child(const std::string& name, mode_t mode) const;
  // A new file `name` (an old entry of that name removed first), created
  // exclusively with exactly `mode` and handed to uid/gid (when this process
  // may hand files over), open for appending: whoever opens it by name to
  // append as well never has lines overwritten through this descriptor.
  UniqueFd create(const std::string& name, mode_t mode, uid_t uid, gid_t gid) const;
  // Entry `name` open for appending, created with `mode` when missing; a
  // link in its place is refused.
  UniqueFd append(const std::string& name, mode_t mode) const;
  // create(), then `bytes` written to it.
  void write(const std::string& name, std::string_view bytes, mode_t mode, uid_t uid, gid_t gid) const;
  // Removes entry `name`, a folder with what it holds, a link itself and
  // never what it leads to. Missing is no error; never throws.
  void remove(const std::string& name) const noexcept;
  // Removes every entry.
  void clear() const noexcept;

  const std::filesystem::path& path() const { return _path; }

 private:
  PinnedFolder(std::filesystem::path path, UniqueFd fd) : _path(std::move(path)), _fd(std::move(fd)) {}
  void _requireOwner() const;

  std::filesystem::path _path;
  UniqueFd _fd;
};

}  // namespace talpex
