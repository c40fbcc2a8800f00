/*
 * Writes go to a freshly named sibling file that is renamed over the target only once complete and
 * flushed, and reads gather a whole file under a byte limit. The write and read loops carry on
 * after a signal interrupts them. On a failed system call the descriptor is closed, and a
 * temporary file removed, before the error is thrown.
 */
#include "app/core/runtime/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/private_folder.h"
#include "app/core/runtime/secure_random.h"

namespace talpex::atomic_file {

namespace {

// Takes the error number as an argument because cleanup calls such as close() and unlink() may
// overwrite errno before the message is built.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& p, int err) {
  throw Error(what + " " + p.string() + ": " + std::strerror(err));
}

std::string hexSuffix() {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 12; ++i) s += digits[SecureRandom::instance().nextInt(16)];
  return s;
}

// "16 MiB" for whole MiB, else the bytes.
std::string sizeText(std::size_t bytes) {
  constexpr std::size_t mib = 1024 * 1024;
  if (bytes >= mib && bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

void write(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  if (path.has_parent_path()) private_folder::create(path.parent_path());
  // The temporary name shares the target's folder because rename() cannot move a file across file
  // systems.
  const std::filesystem::path tmp = path.string() + ".tmp-" + hexSuffix();
  // O_EXCL makes a name that already exists an error, so another writer's temporary file is never
  // opened and overwritten.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) fail("cannot create", tmp, errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      fail("cannot write", tmp, err);
    }
    // write() may accept fewer bytes than offered; the next round continues after those already
    // taken.
    done += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, or a crash could leave the target's name on content that never
  // reached the disk.
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    fail("cannot flush", tmp, err);
  }
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    fail("cannot replace", path, err);
  }
}

std::optional<std::string> read(const std::filesystem::path& path) {
  return read(path, std::numeric_limits<std::size_t>::max());
}

std::optional<std::string> read(const std::filesystem::path& path, std::size_t maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    fail("cannot open", path, errno);
  }
  const auto tooLarge = [&] {
    ::close(fd);
    throw FormatError(path.string() + " is larger than " + sizeText(maxBytes));
  };
  std::string out;
  // The size known first: growing the text piece by piece copies it over
  // and over (a rule file of several MB took most of a second).
  struct stat st {};
  // The size is only a hint for reserving and for refusing early; a file that reports 0 still goes
  // through the bounded loop below.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size > maxBytes) tooLarge();
    out.reserve(size);
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      fail("cannot read", path, err);
    }
    if (n == 0) break;
    // A file that grew while read is held to the same bound.
    if (static_cast<std::size_t>(n) > maxBytes - out.size()) tooLarge();
    // The check above keeps out.size() within maxBytes, so its subtraction cannot wrap: with a
    // limit of 100 and 90 held, 10 more bytes pass and 11 throw.
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace talpex::atomic_file
