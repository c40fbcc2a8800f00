#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/platform/data_protection.h"

namespace talpex {

// Per-user data protection on Linux: AES-256-GCM under a random 256-bit key
// kept in a file of its own (mode 0600, in a 0700 folder), apart from the
// data it protects. The key is made on first use. A sealed value is
//   version byte (1) | 12-byte nonce | ciphertext | 16-byte tag
// with the version byte as additional authenticated data, and a fresh
// random nonce every time.
//
// This keeps the data unreadable to other users and to anyone who copies
// the data files without the key; it does not protect against processes of
// the same user (see docs/security.md).
class LinuxDataProtection final : public DataProtection {
 public:
  explicit LinuxDataProtection(std::filesystem::path keyFile);

  // $XDG_CONFIG_HOME/talpex/keys/user.key
  static std::filesystem::path defaultKeyFile();

  std::string protect(std::string_view plain) const override;
  std::string unprotect(std::string_view sealed) const override;

  const std::filesystem::path& keyFile() const { return _keyFile; }

 private:
  std::string _loadOrCreateKey() const;

  std::filesystem::path _keyFile;
};

}  // namespace talpex
