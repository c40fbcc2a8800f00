#pragma once

#include <string>
#include <string_view>

#include "app/core/runtime/asio.h"
#include "app/platform/url_launcher.h"

namespace talpex {

// The pages of the product web site, opened in the user's browser. A page
// with the path `p` ("/pricing") is the base address followed by `p`, as it
// stands. The base address is the build setting TALPEX_SITE_URL; tests pass
// their own. Lives on the engine loop.
class SitePages {
 public:
  static constexpr const char* kPricing = "/pricing";

  // Over the build setting's base address; `launcher` must outlive the pages.
  explicit SitePages(UrlLauncher& launcher);
  SitePages(UrlLauncher& launcher, std::string baseUrl);

  // The page's address.
  std::string directUrl(std::string_view path) const;
  // Opens the page directly, without the single sign-on hand-off. Whether
  // the desktop took the address is not examined; a failure of the launcher
  // itself reaches the caller.
  Task<void> openDirect(std::string path);

  const std::string& baseUrl() const { return _baseUrl; }

 private:
  UrlLauncher& _launcher;
  std::string _baseUrl;
};

}  // namespace talpex
