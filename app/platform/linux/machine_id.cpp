/*
 * Reads the system's machine id and turns an id into a keyed digest that can be given out in its
 * place. read reports an unusable file as nullopt, so the caller can pass another id to the same
 * derive.
 */
#include "app/platform/linux/machine_id.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "app/core/runtime/atomic_file.h"
#include "app/core/runtime/errors.h"
#include "app/core/runtime/utf_text.h"

namespace talpex::machine_id {

std::optional<std::string> read(const std::filesystem::path& path) {
  std::optional<std::string> text;
  try {
    text = atomic_file::read(path);
  } catch (const Error&) {
    return std::nullopt;  // unreadable counts as absent: the installation id takes over
  }
  if (!text) return std::nullopt;
  std::string id;
  for (char c : *text) {
    // A file holding "{ab12}" and a newline thus gives "ab12".
    if (c != '{' && c != '}') id += c;
  }
  id = utf_text::trimAscii(id);
  if (id.empty() || id == "uninitialized") return std::nullopt;
  return id;
}

std::string derive(std::string_view id, std::string_view applicationKey) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (HMAC(EVP_sha256(), applicationKey.data(), static_cast<int>(applicationKey.size()),
           reinterpret_cast<const unsigned char*>(id.data()), id.size(), mac, &len) == nullptr) {
    throw Error("HMAC-SHA256 failed");
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  // SHA-256 gives 32 bytes, hence 64 digits.
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[mac[i] >> 4];
    out += hex[mac[i] & 0x0F];
  }
  return out;
}

}  // namespace talpex::machine_id
