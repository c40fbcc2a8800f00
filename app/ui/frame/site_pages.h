#pragma once

#include <functional>
#include <memory>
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

  // Requests the hand-off's one-time token (AuthRepository::getSsoToken).
  using TokenSource = std::function<Task<std::string>()>;
  // Why the single sign-on hand-off fell back to the direct page.
  using OnHandOffFailure = std::function<void(const std::string& error)>;

  // Over the build setting's base address; `launcher` must outlive the pages.
  // Without a token source every hand-off opens the direct page.
  explicit SitePages(UrlLauncher& launcher, TokenSource tokens = {});
  SitePages(UrlLauncher& launcher, std::string baseUrl, TokenSource tokens = {});

  // The page's address.
  std::string directUrl(std::string_view path) const;
  // The hand-off's address: "/sso?token=<token>&redirect=<path>" on the base
  // address, both values percent-encoded as query values, so that neither
  // can reach past its own parameter.
  std::string handOffUrl(std::string_view token, std::string_view path) const;
  // Opens the page directly, without the single sign-on hand-off. Whether
  // the desktop took the address is not examined; a failure of the launcher
  // itself reaches the caller.
  Task<void> openDirect(std::string path);
  // Opens the page through the single sign-on hand-off: a one-time token,
  // then the hand-off's address. When the token cannot be had or the
  // desktop does not take that address, `onFailure` hears why and the page
  // is opened directly. The browser's own result is not examined; only a
  // failure of the direct opening reaches the caller.
  Task<void> openWithSso(std::string path, OnHandOffFailure onFailure = {});
  // The same with another direct page as the fall-back.
  Task<void> openWithSso(std::string path, OnHandOffFailure onFailure, std::string directPath);

  const std::string& baseUrl() const { return _baseUrl; }

 private:
  Task<void> _openHandOff(const std::string& path);

  UrlLauncher& _launcher;
  std::string _baseUrl;
  TokenSource _tokens;
};

namespace site_pages {

// `text` as a URL query value: every byte but the unreserved characters
// (letters, digits, "-", ".", "_", "~") and "/" as "%XX".
std::string queryValue(std::string_view text);

}  // namespace site_pages
}  // namespace talpex
