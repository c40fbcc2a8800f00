#include "app/ui/settings/settings_parts.h"

#include "app/core/utils/ui_log.h"
#include "app/ui/shell/app_shell.h"
#include "app/ui/shell/engine.h"

namespace talpex {

SettingsParts SettingsParts::of(AppShell& shell) {
  Engine& engine = shell.engine();
  SettingsParts p;
  p.executor = engine.executor();
  p.clock = &engine.clock();
  p.console = engine.console();
  p.state = &engine.state();
  p.vpn = &engine.vpn();
  p.service = &engine.vpnService();
  p.settings = &engine.settings();
  p.navigator = &shell.navigator();
  p.urls = shell.native().urlLauncher.get();
  p.exit = shell.exitHook();
  return p;
}

SitePages SettingsParts::sitePages() const {
  SitePages::TokenSource tokens = [account = state->authRepository()] { return account->getSsoToken(); };
  return siteUrl.empty() ? SitePages(*urls, std::move(tokens)) : SitePages(*urls, siteUrl, std::move(tokens));
}

void SettingsParts::writeLog(std::string_view line) const {
  if (log) {
    log(line);
  } else {
    UiLog::log(line);
  }
}

}  // namespace talpex
