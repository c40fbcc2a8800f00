/*
 * Reports the machine's identity from replaceable sources. LinuxIdentitySources::system fills in
 * the real ones, and LinuxDeviceInfo consults them on request. machineId prefers the system's
 * machine id, then a stored installation id, then a random one for this run, and keeps its result;
 * the other values are worked out at each call.
 */
#include "app/platform/linux/linux_device_info.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>

#include <sys/utsname.h>
#include <unistd.h>

#include "app/core/runtime/atomic_file.h"
#include "app/core/runtime/errors.h"
#include "app/platform/linux/installation_id.h"
#include "app/platform/linux/machine_id.h"
#include "app/platform/linux/os_release.h"
#include "app/platform/linux/xdg_paths.h"
#include "build_settings.h"

namespace talpex {

namespace linux_device_info {

std::string systemHostName() {
  // The buffer starts zeroed and its last byte is held back from gethostname, so the text is
  // terminated even if the name was cut short.
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) {
    throw Error(std::string("gethostname failed: ") + std::strerror(errno));
  }
  std::string name(buf);
  if (name.empty()) throw Error("the host name is empty");
  return name;
}

std::string systemKernelRelease() {
  utsname u{};
  if (::uname(&u) != 0) throw Error(std::string("uname failed: ") + std::strerror(errno));
  return u.release;
}

}  // namespace linux_device_info

LinuxIdentitySources LinuxIdentitySources::system() {
  LinuxIdentitySources s;
  s.installationIdFile = xdg_paths::appSupportDir() / "installation-id";
  s.hostName = &linux_device_info::systemHostName;
  s.kernelRelease = &linux_device_info::systemKernelRelease;
  s.applicationKey = build_settings::deviceIdKey;
  s.diagnostics = [](const std::string& line) { std::cout << line << std::endl; };
  return s;
}

LinuxDeviceInfo::LinuxDeviceInfo(LinuxIdentitySources sources) : _sources(std::move(sources)) {}

std::string LinuxDeviceInfo::machineId() {
  // Kept after the first call, since the fallback for this run is random and would differ each
  // time.
  if (!_machineId) {
    const auto raw = machine_id::read(_sources.machineIdFile);
    // Either kind of id goes through derive, so callers see the same form in both cases.
    _machineId = machine_id::derive(raw ? *raw : _installationId(), _sources.applicationKey);
  }
  return *_machineId;
}

std::string LinuxDeviceInfo::_installationId() {
  try {
    return installation_id::loadOrCreate(_sources.installationIdFile);
  } catch (const std::exception& e) {
    // Still unique to this machine, though only for this run: better than an
    // id that many machines share.
    if (_sources.diagnostics) {
      _sources.diagnostics("Installation id not stored, using one for this run: " + errors::describe(e));
    }
    return installation_id::generate();
  }
}

std::string LinuxDeviceInfo::osName() { return "Linux"; }

std::string LinuxDeviceInfo::osVersion() {
  // An empty std::function would throw std::bad_function_call, so it is reported as Error instead.
  if (!_sources.kernelRelease) throw Error("no kernel release source");
  std::string release = _sources.kernelRelease();
  if (release.empty()) throw Error("the kernel release is empty");
  return release;
}

std::string LinuxDeviceInfo::productName() {
  // Tries the files in order. A missing file or an Error moves on to the next, and if none
  // succeeds the last reason is thrown; this first text survives only when the list is empty.
  std::string lastError = "no os-release file";
  for (const auto& file : _sources.osReleaseFiles) {
    try {
      if (auto text = atomic_file::read(file)) return os_release::prettyName(*text);
      lastError = "missing " + file.string();
    } catch (const Error& e) {
      lastError = e.message();
    }
  }
  throw Error(lastError);
}

std::string LinuxDeviceInfo::hostName() {
  if (!_sources.hostName) throw Error("no host name source");
  return _sources.hostName();
}

}  // namespace talpex
