#pragma once

#include "app/core/runtime/asio.h"
#include "app/core/utils/core_identity.h"
#include "app/core/utils/settings_service.h"
#include "app/features/vpn/core/xray_core.h"

namespace talpex {

// The process's one proxy core.
class VpnCores {
 public:
  // The XrayCore over the product's settings, clocks, secure random source
  // and trust; made at first use and never replaced.
  static XrayCore& active();
  // What the identification headers say about a core, and about the active one.
  static CoreIdentity identityOf(const VpnCore& core);
  static CoreIdentity activeIdentity();
  // A stored preference that is neither "auto" nor lockable becomes "auto".
  static Task<void> normalizeProtocolPreference(SettingsService& settings, const VpnCore& core);
};

}  // namespace talpex
