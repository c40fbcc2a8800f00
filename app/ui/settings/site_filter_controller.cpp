#include "app/ui/settings/site_filter_controller.h"

#include <utility>

#include "app/core/runtime/spawn.h"
#include "app/ui/settings/site_filter.h"

namespace talpex {

std::shared_ptr<SiteFilterController> SiteFilterController::create(SettingsParts parts, std::string pageId) {
  return std::shared_ptr<SiteFilterController>(new SiteFilterController(std::move(parts), std::move(pageId)));
}

SiteFilterController::SiteFilterController(SettingsParts parts, std::string pageId)
    : _parts(std::move(parts)), _pageId(std::move(pageId)), _snapshot(SiteFilterSnapshot{_parts.settings->bypassDomains()}) {}

SiteFilterController::~SiteFilterController() = default;

void SiteFilterController::detach() { _alive = false; }

void SiteFilterController::save(std::string text) {
  if (_alive) spawn::start(_parts.executor, _save(std::move(text)));
}

Task<void> SiteFilterController::_save(std::string text) {
  auto self = shared_from_this();
  const std::size_t entries = site_filter::entryCount(text);
  // Stored exactly as typed: comments, blank lines, duplicates and line ends stay.
  auto store = _parts.settings->setBypassDomains(std::move(text));
  co_await std::move(store);
  _parts.writeLog("siteFilter: saved (" + std::to_string(entries) + " entries)");
  if (!_alive) co_return;
  // Only a connected tunnel reloads; one that is connecting or off takes the
  // list at its next start.
  if (_parts.vpn->vpn().state().status() == VpnStatus::connected) {
    spawn::start(_parts.executor, _parts.vpn->vpn().reloadConfig());
  }
  _parts.navigator->pop(_pageId);
}

}  // namespace talpex
