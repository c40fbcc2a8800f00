// The one place that picks the Linux layer behind the platform interfaces.
#include "app/platform/platform.h"

#include "app/platform/linux/detached_process.h"
#include "app/platform/linux/environment_locales.h"
#include "app/platform/linux/gnome_proxy_settings.h"
#include "app/platform/linux/launch_at_startup.h"
#include "app/platform/linux/linux_data_protection.h"
#include "app/platform/linux/linux_device_info.h"
#include "app/platform/linux/linux_network_interfaces.h"
#include "app/platform/linux/netlink_adapters.h"
#include "app/platform/linux/xdg_folders.h"

namespace talpex::platform {

// The static is built on the first call, safely even from several threads, and the reference stays
// good for the rest of the run.
const PlatformFolders& folders() {
  static const XdgFolders instance;
  return instance;
}

// Each call returns a new object; two of them share nothing but the key file.
std::shared_ptr<const DataProtection> userDataProtection() {
  // The key file follows the environment at each call, as the folders do.
  return std::make_shared<LinuxDataProtection>(LinuxDataProtection::defaultKeyFile());
}

StartAtLogin& startAtLogin() {
  // One shared instance, so that the name and path given to setup are still there when a later
  // caller enables or disables the entry. Its autostart folder is settled at the first call.
  static LaunchAtStartup instance;
  return instance;
}

std::shared_ptr<DeviceInfoSource> deviceInfo(std::function<void(const std::string&)> diagnostics) {
  auto sources = LinuxIdentitySources::system();
  // Replaces the standard-output default. An empty function silences the messages, as
  // LinuxDeviceInfo tests it before calling.
  sources.diagnostics = std::move(diagnostics);
  return std::make_shared<LinuxDeviceInfo>(std::move(sources));
}

const NetworkInterfaces& networkInterfaces() {
  static const LinuxNetworkInterfaces instance;
  return instance;
}

// The caller owns the result, and each call makes a new one.
std::unique_ptr<ProxySettings> proxySettings() { return std::make_unique<GnomeProxySettings>(); }

std::unique_ptr<VirtualAdapters> virtualAdapters() { return std::make_unique<NetlinkAdapters>(); }

const SystemLocales& systemLocales() {
  static const EnvironmentLocales instance;
  return instance;
}

void startDetached(int program, const std::string& name) { detached_process::start(program, name); }

void exitNow(int code) { detached_process::exitNow(code); }

}  // namespace talpex::platform
