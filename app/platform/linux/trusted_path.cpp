#include "app/platform/linux/trusted_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/core/runtime/errors.h"

namespace talpex::trusted_path {
namespace {

namespace fs = std::filesystem;

constexpr int kStep = O_PATH | O_NOFOLLOW | O_CLOEXEC;

constexpr const char* kFile = "file";
constexpr const char* kFolder = "folder";

[[noreturn]] void unsafe(const char* kind, const fs::path& path, const std::string& reason) {
  throw Error(fmt::format("unsafe {} {}: {}", kind, path.string(), reason));
}

struct stat statOf(int fd, const fs::path& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw Error(fmt::format("cannot check {}: {}", path.string(), std::strerror(errno)));
  return st;
}

// `kind`: what `path` should be. A folder above the target's own folder
// (`above`) may be root's and sticky, and then writable by all: nobody else
// may rename or remove root's entries in it. The target's own folder (the
// core's, or the checked folder itself) may not: anyone could add an entry
// there, and a missing core or rule file would be theirs to make.
void require(const struct stat& st, const char* kind, const fs::path& path, bool above) {
  if (S_ISLNK(st.st_mode)) unsafe(kind, path, "a link");
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) unsafe(kind, path, fmt::format("owned by uid {}", st.st_uid));
  const bool sharedTmp = above && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 && st.st_uid == 0;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sharedTmp) unsafe(kind, path, "writable by group or others");
}

// `path` opened step by step from /, each step checked, the last as a
// `kind`: its descriptor, or an empty one at the first step that does not
// exist (once the folder that would hold it passed as a target's own: only
// who may write there could make it).
UniqueFd walk(const fs::path& path, const char* kind) {
  if (!path.is_absolute()) throw Error(fmt::format("not an absolute path: {}", path.string()));
  const fs::path normal = path.lexically_normal();
  UniqueFd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!at.valid()) throw Error(fmt::format("cannot open /: {}", std::strerror(errno)));
  fs::path reached = "/";
  std::vector<fs::path> steps;
  for (const auto& part : normal.relative_path()) {
    if (!part.empty()) steps.push_back(part);
  }
  // The target's own folder: 0 is /, i + 1 is steps[i].
  const std::size_t own = kind == kFile && !steps.empty() ? steps.size() - 1 : steps.size();
  auto st = statOf(at.get(), reached);
  require(st, kFolder, reached, own > 0);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const fs::path step = reached / steps[i];
    UniqueFd next(::openat(at.get(), steps[i].c_str(), kStep));
    if (!next.valid()) {
      if (errno != ENOENT) throw Error(fmt::format("cannot open {}: {}", step.string(), std::strerror(errno)));
      require(st, kFolder, reached, false);
      return {};
    }
    const bool last = i + 1 == steps.size();
    reached = step;
    st = statOf(next.get(), reached);
    require(st, last ? kind : kFolder, reached, i + 1 < own);
    if (!S_ISDIR(st.st_mode) && (!last || kind == kFolder)) unsafe(kFolder, reached, "not a folder");
    at = std::move(next);
  }
  return at;
}

// Every entry must be a regular file of its own: the rule data is two flat
// files as installed, so a sub-folder is refused rather than walked.
void checkEntries(int folder, const fs::path& path) {
  // O_PATH descriptors cannot be listed: the folder is opened again through its own.
  UniqueFd listed(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* dir = listed.valid() ? ::fdopendir(listed.get()) : nullptr;
  if (!dir) throw Error(fmt::format("cannot list {}: {}", path.string(), std::strerror(errno)));
  listed.release();
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const auto& name : names) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    const char* kind = S_ISDIR(st.st_mode) ? kFolder : kFile;
    require(st, kind, path / name, false);
    if (S_ISDIR(st.st_mode)) unsafe(kind, path / name, "a sub-folder");
    if (!S_ISREG(st.st_mode)) unsafe(kind, path / name, "not a regular file");
  }
}

}  // namespace

UniqueFd openFile(const fs::path& file) {
  UniqueFd fd = walk(file, kFile);
  if (fd.valid() && !S_ISREG(statOf(fd.get(), file).st_mode)) unsafe(kFile, file, "not a regular file");
  return fd;
}

void checkFolder(const fs::path& folder) {
  const UniqueFd fd = walk(folder, kFolder);
  if (fd.valid()) checkEntries(fd.get(), folder);
}

}  // namespace talpex::trusted_path
