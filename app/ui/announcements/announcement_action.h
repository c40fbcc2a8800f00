#pragma once

#include <string>
#include <string_view>

#include "app/core/runtime/asio.h"
#include "app/platform/url_launcher.h"
#include "app/ui/frame/site_pages.h"

namespace talpex::announcement_action {

// Only a lower-case "http://" or "https://" makes an address absolute; a
// scheme in capitals, another scheme or none is a page of the site.
bool isAbsolute(std::string_view url);

// The site path a page opens directly when the hand-off fails: `url` with
// one "/" before it unless it is empty or begins with "/", "?" or "#", so
// that the address stays on the site's host.
std::string directPath(std::string_view url);

// Opens an announcement's action: an absolute address unchanged, anything
// else through the single sign-on hand-off (`url` as the redirect) with the
// direct page as its fall-back. Never fails: failures are not shown, and
// `onFailure` (may be empty) hears why a hand-off or an opening failed.
Task<void> launch(std::string url, UrlLauncher& urls, SitePages& site,
                  SitePages::OnHandOffFailure onFailure = {});

}  // namespace talpex::announcement_action
