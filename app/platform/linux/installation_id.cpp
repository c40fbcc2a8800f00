/*
 * Keeps one random id in a file and hands the same one back on later calls. loadOrCreate first
 * tries the stored text. When that is absent or malformed, it writes a fresh id to a temporary
 * file beside the target, flushes it, and only then links or renames it to the final name.
 */
#include "app/platform/linux/installation_id.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "app/core/runtime/atomic_file.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/private_folder.h"
#include "app/core/runtime/secure_random.h"
#include "app/core/runtime/utf_text.h"

namespace talpex::installation_id {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& p, int err) {
  throw Error(what + " " + p.string() + ": " + std::strerror(err));
}

// An absent file and malformed text both give nullopt, so the caller makes a new id either way.
// Trimming comes first because the newline that loadOrCreate appends would fail the exact length
// test.
std::optional<std::string> readValid(const std::filesystem::path& path) {
  auto text = atomic_file::read(path);
  if (!text) return std::nullopt;
  std::string id = utf_text::trimAscii(*text);
  if (!isWellFormed(id)) return std::nullopt;
  return id;
}

void writeFully(int fd, const std::string& bytes, const std::filesystem::path& p) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // A signal arrived before any byte was written, so the same range is tried again.
      if (errno == EINTR) continue;
      fail("cannot write", p, errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) fail("cannot flush", p, errno);
}

// Removes the temporary file whatever happens.
struct TempFile {
  std::filesystem::path path;
  int fd = -1;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    ::unlink(path.c_str());
  }
};

}  // namespace

bool isWellFormed(std::string_view id) {
  if (id.size() != 32) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string generate() {
  static constexpr char hex[] = "0123456789abcdef";
  unsigned char raw[16];
  SecureRandom::instance().fill(raw, sizeof raw);
  std::string id;
  for (unsigned char b : raw) {
    // High half first: 0x3a gives "3a", so 16 bytes give the 32 digits isWellFormed asks for.
    id += hex[b >> 4];
    id += hex[b & 0x0F];
  }
  return id;
}

std::string loadOrCreate(const std::filesystem::path& path) {
  if (path.empty()) throw Error("no installation-id file given");
  if (auto id = readValid(path)) return *id;

  if (path.has_parent_path()) private_folder::create(path.parent_path());
  const std::string id = generate();
  // The temporary file shares the target's folder because link and rename cannot cross file
  // systems.
  TempFile tmp{path.string() + ".tmp-" + generate().substr(0, 12)};
  tmp.fd = ::open(tmp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (tmp.fd < 0) fail("cannot create", tmp.path, errno);
  writeFully(tmp.fd, id + "\n", tmp.path);

  // link() publishes the complete file only when no id is there yet, so two
  // starts racing for the first id agree on one.
  if (::link(tmp.path.c_str(), path.c_str()) == 0) return id;
  if (errno == EEXIST) {
    if (auto stored = readValid(path)) return *stored;
  }
  // A damaged id, or a file system without hard links: rename, which still
  // never shows a half-written file.
  if (::rename(tmp.path.c_str(), path.c_str()) != 0) fail("cannot store", path, errno);
  return id;
}

}  // namespace talpex::installation_id
