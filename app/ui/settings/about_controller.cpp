/*
 * Serves the about page: a fixed version text, two pushes onto the navigator and three site pages
 * that share one opening step. The entries check _alive first, directly or inside _open(), so
 * after detach() a late tap does nothing. An opening already started is not cancelled by detach().
 */
#include "app/ui/settings/about_controller.h"

#include <utility>

#include "app/core/runtime/spawn.h"
#include "build_settings.h"

namespace talpex {

std::shared_ptr<AboutController> AboutController::create(SettingsParts parts, std::string version) {
  if (version.empty()) version = build_settings::version;
  return std::shared_ptr<AboutController>(new AboutController(std::move(parts), version));
}

// The text is set once here: version 1.4.0 shows as V1.4.0.
AboutController::AboutController(SettingsParts parts, const std::string& version)
    : _parts(std::move(parts)), _snapshot(AboutSnapshot{"V" + version}) {}

AboutController::~AboutController() = default;

void AboutController::detach() { _alive = false; }

void AboutController::visitWebsite() { _open(""); }

void AboutController::termsOfService() { _open(kTermsPath); }

void AboutController::privacyPolicy() { _open(kPrivacyPath); }

void AboutController::suggestionFeedback() {
  if (_alive) _parts.navigator->push(RootNavigator::Pages::feedback);
}

void AboutController::softwareUpdate() {
  if (_alive) _parts.navigator->push(RootNavigator::Pages::version);
}

void AboutController::_open(std::string path) {
  if (!_alive) return;
  // Directly, not through the hand-off, and not awaited.
  spawn::start(_parts.executor, spawn::invoke([pages = _parts.sitePages(), path = std::move(path)]() mutable -> Task<void> {
                 // The lambda owns the pages and the path and has no reference to the controller,
                 // so it needs no shared_from_this().
                 auto open = pages.openDirect(std::move(path));
                 co_await std::move(open);
               }));
}

}  // namespace talpex
