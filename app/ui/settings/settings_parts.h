#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/clock.h"
#include "app/core/utils/debug_console.h"
#include "app/core/utils/settings_service.h"
#include "app/features/providers/state_container.h"
#include "app/features/vpn/providers/vpn_providers.h"
#include "app/features/vpn/providers/vpn_service.h"
#include "app/platform/url_launcher.h"
#include "app/ui/frame/site_pages.h"
#include "app/ui/shell/root_navigator.h"

namespace talpex {

class AppShell;

// What the settings screens work with; each pointer must outlive the
// screens' controllers.
struct SettingsParts {
  Executor executor;
  Clock* clock = nullptr;
  DebugConsole console;
  std::function<void(std::string_view)> log;  // the diagnostic log; empty: UiLog::log
  StateContainer* state = nullptr;
  VpnProviders* vpn = nullptr;
  VpnService* service = nullptr;
  SettingsService* settings = nullptr;
  RootNavigator* navigator = nullptr;
  UrlLauncher* urls = nullptr;
  std::string siteUrl;   // the site's base address; empty: the build setting
  std::string timeZone;  // the card's reset time (an IANA id); empty: the system's
  // Ends the process; empty: platform::exitNow.
  std::function<void(int code)> exit;

  // The product's parts, from the shell and its engine.
  static SettingsParts of(AppShell& shell);

  // The site's pages; the hand-off takes its token from the account.
  SitePages sitePages() const;
  void writeLog(std::string_view line) const;
};

}  // namespace talpex
