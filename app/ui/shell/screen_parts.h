#pragma once

#include <functional>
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
#include "app/ui/shell/root_messenger.h"
#include "app/ui/shell/root_navigator.h"

namespace talpex {

// What the screens and the shell work with, made by the shell from its
// engine (AppShell::screenParts); a page's own parts extend it. Each
// pointer must outlive the controllers given it.
struct ScreenParts {
  Executor executor;
  Clock* clock = nullptr;
  DebugConsole console;
  std::function<void(std::string_view)> log;  // the diagnostic log; empty: UiLog::log
  StateContainer* state = nullptr;
  VpnProviders* vpn = nullptr;
  VpnService* service = nullptr;
  SettingsService* settings = nullptr;
  RootNavigator* navigator = nullptr;
  RootMessenger* messenger = nullptr;
  UrlLauncher* urls = nullptr;
  std::string siteUrl;  // the site's base address; empty: the build setting

  // The site's pages; the hand-off takes its token from the account.
  SitePages sitePages() const;
  // Opens the site's page `path` through the single sign-on hand-off; a
  // failed hand-off is the debug line "SSO token error: ..." and the page
  // opens directly.
  Task<void> openWithHandOff(std::string path) const;
  void writeLog(std::string_view line) const;
};

}  // namespace talpex
