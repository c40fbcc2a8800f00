/*
 * Sends an announcement's address either straight to the launcher or through the site's sign-on,
 * and turns a failure of either into a callback.
 */
#include "app/ui/announcements/announcement_action.h"

#include <exception>

#include "app/core/runtime/awaited.h"
#include "app/core/runtime/errors.h"

namespace talpex::announcement_action {

bool isAbsolute(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

std::string directPath(std::string_view url) {
  // "news/1" becomes "/news/1", while "?id=1" stays as it is.
  if (url.empty() || url.front() == '/' || url.front() == '?' || url.front() == '#') return std::string(url);
  return "/" + std::string(url);
}

Task<void> launch(std::string url, UrlLauncher& urls, SitePages& site, SitePages::OnHandOffFailure onFailure) {
  std::exception_ptr failure;
  if (isAbsolute(url)) {
    auto open = awaited::failure(urls.launch(url));
    failure = co_await std::move(open);
  } else {
    // Worked out before the next statement moves `url` away.
    const std::string direct = directPath(url);
    auto open = awaited::failure(site.openWithSso(std::move(url), onFailure, direct));
    failure = co_await std::move(open);
  }
  if (failure && onFailure) onFailure(errors::describe(failure));
}

}  // namespace talpex::announcement_action
