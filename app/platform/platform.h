#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/platform/data_protection.h"
#include "app/platform/device_info_source.h"
#include "app/platform/network_interfaces.h"
#include "app/platform/platform_folders.h"
#include "app/platform/proxy_settings.h"
#include "app/platform/start_at_login.h"
#include "app/platform/system_locales.h"
#include "app/platform/virtual_adapters.h"

namespace talpex::platform {

// The platform layer of this build. Core and feature code reach the
// operating system only through these; the one place that picks the
// implementations is the platform's own source (linux/linux_platform.cpp).

const PlatformFolders& folders();
// The current user's data protection.
std::shared_ptr<const DataProtection> userDataProtection();
// The process-wide start-at-login registration.
StartAtLogin& startAtLogin();
// A new device-information source; `diagnostics` receives console lines
// (a stored id that could not be read, and the like).
std::shared_ptr<DeviceInfoSource> deviceInfo(std::function<void(const std::string&)> diagnostics);
const NetworkInterfaces& networkInterfaces();
// A new handle on the desktop proxy settings.
std::unique_ptr<ProxySettings> proxySettings();
// A new lister of the virtual network adapters.
std::unique_ptr<VirtualAdapters> virtualAdapters();
// The user's preferred interface languages; each call reads them afresh.
const SystemLocales& systemLocales();

// Starts the program open at the descriptor `program` (not the file now at
// its path) without arguments, detached in a session of its own (it outlives
// this process); `name` is its argv[0]. The caller keeps the descriptor.
// Error when it cannot start.
void startDetached(int program, const std::string& name);
// Ends the process at once with `code`: standard output flushed, no static
// destructors (other threads may still be live). The one way the program
// ends itself (the forced exit, the updater, Quit).
[[noreturn]] void exitNow(int code = 0);

}  // namespace talpex::platform
