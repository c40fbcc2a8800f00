/*
 * Owns the process's single core, describes a core's identity, and resets a stored protocol
 * preference the core cannot lock.
 */
#include "app/features/vpn/core/vpn_cores.h"

#include <algorithm>
#include <iostream>

#include "app/core/api/tls_context.h"
#include "app/core/runtime/secure_random.h"

namespace talpex {

XrayCore& VpnCores::active() {
  // Built on the first call and never deleted, so no destructor runs at exit, when other statics
  // it refers to may already be gone.
  static XrayCore* core = new XrayCore(  // lives for the whole process
      SettingsService::instance(), Clock::system(), SecureRandom::instance(),
      [](const std::string& line) { std::cout << line << std::endl; }, TlsContext::shared());
  return *core;
}

CoreIdentity VpnCores::identityOf(const VpnCore& core) {
  return CoreIdentity{core.id(), core.version(), core.clientFeatures()};
}

CoreIdentity VpnCores::activeIdentity() { return identityOf(active()); }

Task<void> VpnCores::normalizeProtocolPreference(SettingsService& settings, const VpnCore& core) {
  const std::string stored = settings.protocolPreference();
  const auto lockable = core.lockableProtocols();
  // Returning here avoids a needless write when the preference is still valid; any other value is
  // replaced by "auto".
  if (stored == "auto" || std::find(lockable.begin(), lockable.end(), stored) != lockable.end()) co_return;
  auto store = settings.setProtocolPreference(std::string("auto"));
  co_await std::move(store);
}

}  // namespace talpex
