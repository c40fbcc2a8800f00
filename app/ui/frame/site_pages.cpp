#include "app/ui/frame/site_pages.h"

#include "build_settings.h"

namespace talpex {

SitePages::SitePages(UrlLauncher& launcher) : SitePages(launcher, build_settings::siteUrl) {}

SitePages::SitePages(UrlLauncher& launcher, std::string baseUrl) : _launcher(launcher), _baseUrl(std::move(baseUrl)) {}

std::string SitePages::directUrl(std::string_view path) const { return _baseUrl + std::string(path); }

Task<void> SitePages::openDirect(std::string path) {
  auto launch = _launcher.launch(directUrl(path));
  co_await std::move(launch);
}

}  // namespace talpex
