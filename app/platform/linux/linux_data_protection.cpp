/*
 * Seals and opens byte strings with AES-256-GCM through OpenSSL. protect and unprotect each load
 * the key afresh through _loadOrCreateKey, which reads the key file and, when there is none, has
 * createKey publish one and reads again. The object itself holds just the file's path, so no key
 * stays in it between calls. Damaged input ends in UnreadableProtectedData, trouble with the key
 * file in Error.
 */
#include "app/platform/linux/linux_data_protection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/private_folder.h"
#include "app/core/runtime/secure_random.h"
#include "app/platform/linux/xdg_paths.h"

namespace talpex {

namespace {

constexpr unsigned char kVersion = 1;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The deleter frees the context on each way out of the caller, exceptions included, and a null
// context is turned away here so callers can use get() unchecked.
CipherCtx newCtx() {
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) throw Error("data protection: cannot create a cipher context");
  return ctx;
}

// OpenSSL takes unsigned char pointers. This overload gives a read-only view and the next one a
// writable buffer, which is why callers wrap the key in a string_view when they only pass it in.
const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

[[noreturn]] void failKey(const std::string& what, const std::filesystem::path& p, int err) {
  throw Error("data protection: " + what + " " + p.string() + ": " + std::strerror(err));
}

// Reads the key file, refusing anything but a regular file that only its
// owner can read and that holds exactly one key. nullopt when it is absent.
std::optional<std::string> readKey(const std::filesystem::path& file) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. The checks
  // below use fstat on this descriptor, so they describe the very file that is read.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    failKey("cannot open key file", file, errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, since close may change errno.
    const int err = errno;
    ::close(fd);
    failKey("cannot inspect key file", file, err);
  }
  // 077 covers the group and other bits: mode 0600 leaves 0 and passes, 0640 leaves 040 and is
  // refused.
  if (!S_ISREG(st.st_mode) || (st.st_mode & 077) != 0 || static_cast<std::size_t>(st.st_size) != kKeySize) {
    ::close(fd);
    throw Error("data protection: refusing key file " + file.string() +
                " (not a private regular file of " + std::to_string(kKeySize) + " bytes)");
  }
  std::string key(kKeySize, '\0');
  std::size_t done = 0;
  while (done < kKeySize) {
    const ssize_t n = ::read(fd, key.data() + done, kKeySize - done);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 means the file ended before 32 bytes although its size was right a moment ago.
    // That sets no errno, so EIO is reported.
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      OPENSSL_cleanse(key.data(), key.size());
      failKey("cannot read key file", file, err);
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return key;
}

// Writes a new key under a temporary name and links it into place, so that
// a reader never sees a half-written key and a key made by a concurrent
// first use is never replaced.
void createKey(const std::filesystem::path& file) {
  const auto folder = file.parent_path();
  // For talpex/keys/user.key this makes talpex, and the mkdir below makes keys. A folder that
  // already exists is accepted.
  private_folder::create(folder.parent_path());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) failKey("cannot create", folder, errno);

  std::string key = SecureRandom::instance().bytes(kKeySize);
  // The name stays in the key's folder so that link works, and the process id with a random number
  // keeps concurrent creators apart.
  const std::filesystem::path tmp =
      file.string() + ".new-" + std::to_string(::getpid()) + "-" +
      std::to_string(SecureRandom::instance().nextInt(1u << 30));
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    OPENSSL_cleanse(key.data(), key.size());
    failKey("cannot create", tmp, errno);
  }
  std::size_t done = 0;
  // Holds the first failure. Later steps are skipped once it is set, but the close and unlink
  // below still run before the throw.
  int err = 0;
  while (done < key.size()) {
    const ssize_t n = ::write(fd, key.data() + done, key.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  OPENSSL_cleanse(key.data(), key.size());
  // The flush comes before the link, so the final name is not given to a file whose bytes were
  // never flushed.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  ::close(fd);
  // EEXIST counts as success: another process published its key first, this one is dropped with
  // the temporary file, and the caller reads the winner's.
  if (err == 0 && ::link(tmp.c_str(), file.c_str()) != 0 && errno != EEXIST) err = errno;
  ::unlink(tmp.c_str());
  if (err != 0) failKey("cannot write key file", file, err);
}

}  // namespace

LinuxDataProtection::LinuxDataProtection(std::filesystem::path keyFile) : _keyFile(std::move(keyFile)) {}

std::filesystem::path LinuxDataProtection::defaultKeyFile() {
  return xdg_paths::appSupportDir() / "keys" / "user.key";
}

std::string LinuxDataProtection::_loadOrCreateKey() const {
  if (auto key = readKey(_keyFile)) return std::move(*key);
  createKey(_keyFile);
  // Reads the file back instead of using the key just made, because the one in place may come from
  // another process.
  if (auto key = readKey(_keyFile)) return std::move(*key);
  throw Error("data protection: key file " + _keyFile.string() + " vanished after it was made");
}

std::string LinuxDataProtection::protect(std::string_view plain) const {
  std::string key = _loadOrCreateKey();
  // GCM adds no padding, so the size is known in advance. Five bytes of text give 1 + 12 + 5 + 16
  // = 34, with the ciphertext at offset 13 and the tag at 18.
  std::string out(1 + kNonceSize + plain.size() + kTagSize, '\0');
  out[0] = static_cast<char>(kVersion);
  SecureRandom::instance().fill(bytes(out) + 1, kNonceSize);

  auto ctx = newCtx();
  int len = 0;
  // The order matters: choose the cipher, set the nonce length, then give key and nonce. The null
  // output in the last call feeds the version byte as authenticated data, which must come before
  // any text.
  bool ok = EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(std::string_view(key)),
                               bytes(out) + 1) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(out), 1) == 1;
  // The context has its own expanded key by now, so this copy can be wiped before the long work
  // starts.
  OPENSSL_cleanse(key.data(), key.size());
  unsigned char* cipher = bytes(out) + 1 + kNonceSize;
  std::size_t written = 0;
  // EVP takes int lengths: feed the plain text in chunks.
  while (ok && written < plain.size()) {
    // 1 << 30 fits an int, so 2.5 GiB of text goes in as two chunks of 1 GiB and one of half that.
    const int chunk = static_cast<int>(std::min<std::size_t>(plain.size() - written, 1 << 30));
    ok = EVP_EncryptUpdate(ctx.get(), cipher + written, &len, bytes(plain) + written, chunk) == 1;
    written += static_cast<std::size_t>(len);
  }
  // The tag exists only after the final step, which adds no bytes in GCM, so it lands right behind
  // the ciphertext.
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), cipher + written, &len) == 1 &&
       EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + plain.size()) == 1;
  if (!ok) throw Error("data protection: encryption failed");
  return out;
}

std::string LinuxDataProtection::unprotect(std::string_view sealed) const {
  // The shortest sealed value is 29 bytes, that of an empty text. This check also keeps the
  // subtraction for cipherSize from wrapping.
  if (sealed.size() < 1 + kNonceSize + kTagSize) {
    throw UnreadableProtectedData("data protection: protected data is too short");
  }
  if (static_cast<unsigned char>(sealed[0]) != kVersion) {
    throw UnreadableProtectedData("data protection: unknown format of protected data");
  }
  const std::size_t cipherSize = sealed.size() - 1 - kNonceSize - kTagSize;
  const unsigned char* nonce = bytes(sealed) + 1;
  const unsigned char* cipher = nonce + kNonceSize;
  // A copy, because the control call that sets the tag takes a writable pointer and the input is
  // read-only.
  std::string tag(sealed.substr(1 + kNonceSize + cipherSize));

  std::string key = _loadOrCreateKey();
  std::string plain(cipherSize, '\0');
  auto ctx = newCtx();
  int len = 0;
  bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(std::string_view(key)), nonce) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(sealed), 1) == 1;
  OPENSSL_cleanse(key.data(), key.size());
  std::size_t written = 0;
  while (ok && written < cipherSize) {
    const int chunk = static_cast<int>(std::min<std::size_t>(cipherSize - written, 1 << 30));
    ok = EVP_DecryptUpdate(ctx.get(), bytes(plain) + written, &len, cipher + written, chunk) == 1;
    written += static_cast<std::size_t>(len);
  }
  // The final step compares the tag. Until it succeeds, the bytes in plain are unverified and must
  // not leave this method.
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, bytes(tag)) == 1 &&
       EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + written, &len) == 1;
  if (!ok) {
    OPENSSL_cleanse(plain.data(), plain.size());
    throw UnreadableProtectedData(
        "data protection: protected data is damaged or was sealed with another key");
  }
  return plain;
}

}  // namespace talpex
