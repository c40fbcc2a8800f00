#pragma once

#include <optional>
#include <string>

#include "app/core/runtime/asio.h"

namespace talpex {

// The desktop's protected key-value store (the session's keyring), the first
// of the native services. The program registers it; no engine code uses it
// yet (the credential store seals its own file, see DataProtection). Called
// and awaited on the engine loop; every call may fail with Error.
class SecureStorage {
 public:
  virtual ~SecureStorage() = default;

  // None when nothing is stored under the key.
  virtual Task<std::optional<std::string>> read(std::string key) = 0;
  virtual Task<void> write(std::string key, std::string value) = 0;
  // Nothing to do when nothing is stored under the key.
  virtual Task<void> remove(std::string key) = 0;
};

}  // namespace talpex
