#pragma once

#include <map>
#include <optional>
#include <string>

#include "app/platform/secure_storage.h"
#include "testing/call_recorder.h"

namespace talpex::testkit {

// A secure storage that keeps its values in memory. Calls: "read", "write",
// "remove".
class FakeSecureStorage final : public SecureStorage, public CallRecorder {
 public:
  std::map<std::string, std::string> values;

  Task<std::optional<std::string>> read(std::string key) override;
  Task<void> write(std::string key, std::string value) override;
  Task<void> remove(std::string key) override;
};

}  // namespace talpex::testkit
