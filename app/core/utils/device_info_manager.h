#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/core/runtime/asio.h"
#include "app/core/utils/core_identity.h"
#include "app/platform/device_info_source.h"

namespace talpex {

// Header name to value, in insertion order (the order they are sent in).
using IdentityMap = nlohmann::ordered_map<std::string, std::string>;

// The identification headers of every backend request, and the raw identity
// map that the sign-in and device-check bodies carry. The values are
// gathered once per run; the same two map objects are handed out after that.
class DeviceInfoManager {
 public:
  struct Inputs {
    // The platform's device-information facility.
    std::shared_ptr<DeviceInfoSource> device;
    // The app's version from the package information; may throw.
    std::function<std::string()> appVersion;
    // The active proxy core; may throw. The composition root gives the
    // engine's core (this layer knows no core).
    std::function<CoreIdentity()> activeCore = [] { return CoreIdentity{}; };
    // Console diagnostics.
    std::function<void(const std::string&)> console;
  };

  explicit DeviceInfoManager(Inputs inputs);

  // The Linux sources, the build's version and standard output; the core's
  // identity left at its default.
  static Inputs productInputs();
  // The process's instance over productInputs(), made on first use; for
  // tools and tests (the engine makes its own with its core).
  static DeviceInfoManager& instance();

  // The header map. Gathers the values first when that has not completed.
  Task<std::shared_ptr<const IdentityMap>> getHeaders();
  // The raw map, after the same gathering.
  Task<std::shared_ptr<const IdentityMap>> getRawInfo();

  // The model as the header carries it: only printable ASCII (0x20-0x7E)
  // kept, runs of blanks made one, trimmed; "Unknown" when nothing is left.
  static std::string asciiSafe(std::string_view model);

  std::shared_ptr<const IdentityMap> cachedHeaders() const { return _cachedHeaders; }
  std::shared_ptr<const IdentityMap> cachedRawInfo() const { return _cachedRawInfo; }

 private:
  void _ensureInitialized();
  void _say(const std::string& line) const;

  Inputs _inputs;
  std::shared_ptr<const IdentityMap> _cachedHeaders;
  std::shared_ptr<const IdentityMap> _cachedRawInfo;
};

}  // namespace talpex
