#include "app/ui/frame/site_pages.h"

#include "build_settings.h"

// g++ 12 warns about the awaitable frame's own operator delete in these
// coroutines; the frame is allocated and freed by the awaitable itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace talpex {

SitePages::SitePages(UrlLauncher& launcher) : SitePages(launcher, build_settings::siteUrl) {}

SitePages::SitePages(UrlLauncher& launcher, std::string baseUrl) : _launcher(launcher), _baseUrl(std::move(baseUrl)) {}

std::string SitePages::directUrl(std::string_view path) const { return _baseUrl + std::string(path); }

Task<void> SitePages::openDirect(std::string path) {
  auto launch = _launcher.launch(directUrl(path));
  co_await std::move(launch);
}

}  // namespace talpex

#pragma GCC diagnostic pop
