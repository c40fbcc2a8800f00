#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/core/runtime/asio.h"
#include "app/platform/data_protection.h"

namespace talpex {

// The protected per-user store of the bearer token ("auth_token") and the
// remembered sign-in password ("saved_password"): one file holding a JSON
// object of texts, sealed as a whole with DataProtection and rewritten
// atomically (mode 0600) on every change.
//
// A file that cannot be unsealed, or that does not hold a JSON object of
// texts, is deleted and the operation that met it fails with that error;
// the next one starts from an empty store. Every other error reaches the
// caller unchanged.
//
// Operations are serialised: each one loads, changes and rewrites the file
// without suspending, under a lock that is never held across a suspension
// point, so neither coroutines on the loop nor calls from other threads can
// interleave their load and rewrite.
class CredentialStorage {
 public:
  static Task<std::optional<std::string>> read(std::string key);
  static Task<void> write(std::string key, std::string value);
  // "delete" of the store (a keyword here).
  static Task<void> remove(std::string key);

  // $XDG_CONFIG_HOME/talpex/credentials.sealed
  static std::filesystem::path defaultFile();
  // Points the store at another file and protection (tests); until then,
  // and after restoreDefaults(), the defaults of the current user apply.
  static void configure(std::filesystem::path file,
                        std::shared_ptr<const DataProtection> protection);
  static void restoreDefaults();
};

}  // namespace talpex
