#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/core/runtime/errors.h"

namespace talpex {

// Sealed data that cannot be opened: damaged, sealed under another key or
// in an unknown format. Its text form is that of Error ("Exception: ...").
// A key that cannot be read or made is a plain Error instead, so that
// callers can tell lost data from a passing fault.
class UnreadableProtectedData : public Error {
 public:
  using Error::Error;
};

// Per-user data protection: AES-256-GCM under a random 256-bit key kept in
// a file of its own (mode 0600, in a 0700 folder), apart from the data it
// protects. The key is made on first use. A sealed value is
//   version byte (1) | 12-byte nonce | ciphertext | 16-byte tag
// with the version byte as additional authenticated data, and a fresh
// random nonce every time.
//
// This keeps the data unreadable to other users and to anyone who copies
// the data files without the key; it does not protect against processes of
// the same user (see docs/security.md).
class DataProtection {
 public:
  explicit DataProtection(std::filesystem::path keyFile);

  // $XDG_CONFIG_HOME/talpex/keys/user.key
  static std::filesystem::path defaultKeyFile();
  // The protection of the current user, at the default key file.
  static DataProtection forUser();

  // Throws Error when the key cannot be read or made, or encryption fails.
  std::string protect(std::string_view plain) const;
  // Throws UnreadableProtectedData when the data is damaged, was sealed
  // with another key or in an unknown format; Error when the key cannot be
  // read or made.
  std::string unprotect(std::string_view sealed) const;

  const std::filesystem::path& keyFile() const { return _keyFile; }

 private:
  std::string _loadOrCreateKey() const;

  std::filesystem::path _keyFile;
};

}  // namespace talpex
