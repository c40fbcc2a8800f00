/*
 * Gives screens their site pages, the sign-on hand-off and a log with a default sink.
 */
#include "app/ui/shell/screen_parts.h"

#include <utility>

#include "app/core/utils/ui_log.h"

namespace talpex {

SitePages ScreenParts::sitePages() const {
  // Captures the account rather than this, so the token source does not depend on how long these
  // parts live.
  SitePages::TokenSource tokens = [account = state->authRepository()] { return account->getSsoToken(); };
  return siteUrl.empty() ? SitePages(*urls, std::move(tokens)) : SitePages(*urls, siteUrl, std::move(tokens));
}

Task<void> ScreenParts::openWithHandOff(std::string path) const {
  SitePages pages = sitePages();
  auto open = pages.openWithSso(std::move(path), [console = console](const std::string& error) {
    debug_console::say(console, "SSO token error: " + error);
  });
  co_await std::move(open);
}

void ScreenParts::writeLog(std::string_view line) const {
  if (log) {
    log(line);
  } else {
    UiLog::log(line);
  }
}

}  // namespace talpex
