#pragma once

#include <string>

namespace talpex {

// The platform's device-information facility: what the identification
// headers say about this machine. Each read may throw; the caller keeps the
// values read before a failure and uses fallbacks for the rest.
class DeviceInfoSource {
 public:
  virtual ~DeviceInfoSource() = default;

  // The id the backend counts this device by. Never a raw system id.
  virtual std::string machineId() = 0;
  // The OS name: "Linux" on this layer.
  virtual std::string osName() = 0;
  virtual std::string osVersion() = 0;
  // The OS product name, for the device model.
  virtual std::string productName() = 0;
  virtual std::string hostName() = 0;
};

}  // namespace talpex
