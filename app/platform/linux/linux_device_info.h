#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/device_info_source.h"

namespace talpex {

// Where the Linux layer reads the machine's identity; tests point every
// source at fixtures.
struct LinuxIdentitySources {
  std::filesystem::path machineIdFile = "/etc/machine-id";
  // The first of these that can be read gives the product name.
  std::vector<std::filesystem::path> osReleaseFiles{"/etc/os-release", "/usr/lib/os-release"};
  // Kept when the machine id is missing or empty.
  std::filesystem::path installationIdFile;
  std::function<std::string()> hostName;
  std::function<std::string()> kernelRelease;
  // Key of the derived device id (a build setting; not a secret).
  std::string applicationKey;
  // Console diagnostics (standard output by default).
  std::function<void(const std::string&)> diagnostics;

  // The system's own sources, with the installation id in the
  // application-support folder.
  static LinuxIdentitySources system();
};

// The device-information facility on Linux:
//   machine id   HMAC-SHA256 of /etc/machine-id under the application key; a
//                stored random installation id in its place when the
//                machine id is missing or empty
//   OS name      "Linux"
//   OS version   the kernel release (uname)
//   product name PRETTY_NAME of os-release
//   host name    gethostname
class LinuxDeviceInfo final : public DeviceInfoSource {
 public:
  explicit LinuxDeviceInfo(LinuxIdentitySources sources);

  std::string machineId() override;
  std::string osName() override;
  std::string osVersion() override;
  std::string productName() override;
  std::string hostName() override;

 private:
  std::string _installationId();

  LinuxIdentitySources _sources;
  // The id is settled once per instance, so a run never changes its device.
  std::optional<std::string> _machineId;
};

namespace linux_device_info {

// gethostname(); throws Error on failure or an empty name.
std::string systemHostName();
// uname(2) release; throws Error on failure.
std::string systemKernelRelease();

}  // namespace linux_device_info
}  // namespace talpex
