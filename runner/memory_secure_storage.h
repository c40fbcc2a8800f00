#pragma once

#include <map>
#include <optional>
#include <string>

#include "app/platform/secure_storage.h"

namespace talpex {

// The secure-storage service as the program registers it: values kept in
// this process's memory only, never written anywhere, so nothing is stored
// in the clear. Nothing in the application calls it (the credential store
// seals its own file); a keyring-backed store replaces it when something
// does. Engine loop only.
class MemorySecureStorage final : public SecureStorage {
 public:
  Task<std::optional<std::string>> read(std::string key) override;
  Task<void> write(std::string key, std::string value) override;
  Task<void> remove(std::string key) override;

 private:
  std::map<std::string, std::string> _values;
};

}  // namespace talpex
