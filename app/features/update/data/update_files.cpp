/*
 * Gives the updater its file access through POSIX calls: a private folder, a streamed SHA-256 and
 * an opened installer. The path form of sha256Hex and openInstaller both open through
 * openReadOnly, while the descriptor form does the hashing, so a caller that holds a file open can
 * hash that very file. Failed system calls are thrown with the errno text.
 */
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

// Reads errno, so it must be called before anything else can change it.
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
  // 0755 has bits in 0077 and is narrowed; 0700 has none and skips the chmod. Type and owner are
  // settled first.
  if ((st.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) throw Error(failure("Cannot narrow", folder));
}

UniqueFd openReadOnly(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) throw Error(failure("Cannot read", file));
  return fd;
}

}  // namespace

void prepareFolder(const std::filesystem::path& folder) {
  if (folder.has_parent_path()) private_folder::create(folder.parent_path());
  ensureFolder(folder);
}

// The temporary descriptor lives to the end of the full expression, so it stays open through the
// hashing.
std::string sha256Hex(const std::filesystem::path& file) { return sha256Hex(openReadOnly(file).get(), file); }

std::string sha256Hex(int fd, const std::filesystem::path& name) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
  char buffer[65536];
  off_t offset = 0;
  while (ok) {
    // pread takes its own offset, so descriptors that share one file position do not disturb each
    // other.
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    offset += n;
    ok = EVP_DigestUpdate(ctx.get(), buffer, static_cast<std::size_t>(n)) == 1;
  }
  // Kept because the digest call below may change errno before the message is built.
  const int readErrno = errno;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ok || EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
    errno = readErrno;
    throw Error(failure("Cannot read", name));
  }
  std::string hex;
  // Two digits per byte keep leading zeros: 0x0a becomes "0a".
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

UniqueFd openInstaller(const std::filesystem::path& file) {
  UniqueFd fd = openReadOnly(file);
  struct stat st {};
  // Asks the open descriptor, not the path, so the answer is about the very file that is returned.
  if (::fstat(fd.get(), &st) != 0) throw Error(failure("Cannot read", file));
  if (!S_ISREG(st.st_mode)) throw Error("Cannot read " + file.string() + ": not a regular file");
  return fd;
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
