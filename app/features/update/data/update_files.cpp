#include "app/features/update/data/update_files.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/private_folder.h"

namespace talpex::update_files {

namespace {

std::string failure(const std::string& what, const std::filesystem::path& path) {
  return fmt::format("{} {}: {}", what, path.string(), std::strerror(errno));
}

// One folder level: made 0700 when missing, then checked with lstat.
void ensureFolder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw Error(failure("Cannot create", folder));
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) throw Error(failure("Cannot read", folder));
  if (S_ISLNK(st.st_mode)) throw StateError("Update folder " + folder.string() + " is a symbolic link");
  if (!S_ISDIR(st.st_mode)) throw StateError("Update folder " + folder.string() + " is not a folder");
  if (st.st_uid != ::geteuid()) throw StateError("Update folder " + folder.string() + " belongs to another user");
  if ((st.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) throw Error(failure("Cannot narrow", folder));
}

}  // namespace

void prepareFolder(const std::filesystem::path& folder) {
  if (folder.has_parent_path()) private_folder::create(folder.parent_path());
  ensureFolder(folder);
}

std::string sha256Hex(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw Error(failure("Cannot read", file));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = EVP_DigestUpdate(ctx.get(), buffer, static_cast<std::size_t>(n)) == 1;
  }
  const int readErrno = errno;
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ok || EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
    errno = readErrno;
    throw Error(failure("Cannot read", file));
  }
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

std::int64_t fileSize(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) throw Error(failure("Cannot read", file));
  return static_cast<std::int64_t>(st.st_size);
}

void removeQuietly(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::remove(file, ec);
}

}  // namespace talpex::update_files
