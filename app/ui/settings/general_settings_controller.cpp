/*
 * Keeps the switch positions and the language subtitle in _s, a working copy that _publish() hands
 * to the observable when it differs. Opening reads the settings and publishes once before the
 * locale listener is registered. A flip starts a task that stores the opposite of the shown
 * position, waits for the store, then changes _s and publishes. After detach() new intents are
 * ignored and nothing more is published, but a store under way is not cancelled.
 */
#include "app/ui/settings/general_settings_controller.h"

#include <optional>
#include <utility>

#include "app/core/runtime/spawn.h"
#include "app/l10n/app_language_choices.h"

namespace talpex {

namespace general_settings {

UiText languageSubtitle(const std::string& code) {
  if (code == "system") return UiText::of("languageSystem");
  return UiText::verbatim(app_language_choices::nativeLabelForLanguageCode(code));
}

}  // namespace general_settings

std::shared_ptr<GeneralSettingsController> GeneralSettingsController::create(SettingsParts parts) {
  auto controller = std::shared_ptr<GeneralSettingsController>(new GeneralSettingsController(std::move(parts)));
  controller->_load();
  return controller;
}

GeneralSettingsController::GeneralSettingsController(SettingsParts parts) : _parts(std::move(parts)) {}

GeneralSettingsController::~GeneralSettingsController() = default;

void GeneralSettingsController::_load() {
  // The three positions in one change.
  _s.launchOnStartup = _parts.settings->launchOnStartup();
  _s.autoConnect = _parts.settings->autoConnect();
  _s.smartRouting = _parts.settings->smartRouting();
  _s.languageSubtitle = _languageSubtitle();
  _publish();
  // The callback holds a plain this, not a shared pointer, so the controller's own handle does not
  // keep it alive.
  _localeListener = _parts.state->locale()->state().listen(
      [this](const std::optional<Locale>&, const std::optional<Locale>&) {
        if (!_alive) return;
        _s.languageSubtitle = _languageSubtitle();
        _publish();
      });
}

UiText GeneralSettingsController::_languageSubtitle() const {
  return general_settings::languageSubtitle(_parts.state->locale()->currentCode());
}

void GeneralSettingsController::detach() {
  _alive = false;
  _localeListener.reset();
}

// A second tap before the store completes repeats the request: with the switch shown off, both
// taps store true.
void GeneralSettingsController::flipLaunch(bool shown) {
  if (_alive) spawn::start(_parts.executor, _setLaunch(!shown));
}

void GeneralSettingsController::flipAutoConnect(bool shown) {
  if (_alive) spawn::start(_parts.executor, _setAutoConnect(!shown));
}

void GeneralSettingsController::flipSmartRouting(bool shown) {
  if (_alive) spawn::start(_parts.executor, _setSmartRouting(!shown));
}

void GeneralSettingsController::openSiteFilter() {
  if (_alive) _parts.navigator->push(RootNavigator::Pages::siteFilter);
}

void GeneralSettingsController::openLanguage() {
  if (_alive) _parts.navigator->push(RootNavigator::Pages::language);
}

Task<void> GeneralSettingsController::_setLaunch(bool value) {
  // Holds the controller across the suspension, as its members are used again afterwards.
  auto self = shared_from_this();
  auto store = _parts.settings->setLaunchOnStartup(value);
  co_await std::move(store);
  // The page may have gone during the wait; the value is stored, so just the display update is
  // dropped.
  if (!_alive) co_return;
  _s.launchOnStartup = value;
  _publish();
}

Task<void> GeneralSettingsController::_setAutoConnect(bool value) {
  auto self = shared_from_this();
  // Stored only: the home screen reads it when it starts.
  auto store = _parts.settings->setAutoConnect(value);
  co_await std::move(store);
  if (!_alive) co_return;
  _s.autoConnect = value;
  _publish();
}

Task<void> GeneralSettingsController::_setSmartRouting(bool value) {
  auto self = shared_from_this();
  auto store = _parts.settings->setSmartRouting(value);
  co_await std::move(store);
  // No early return here, unlike the other two setters: the tunnel reload has to run even if the
  // page closed during the store.
  if (_alive) {
    _s.smartRouting = value;
    _publish();
  }
  // Not awaited: it reconnects a connected tunnel with the new rules and
  // does nothing otherwise; the stored value already holds for the next start.
  spawn::start(_parts.executor, _parts.vpn->vpn().reloadConfig());
}

void GeneralSettingsController::_publish() {
  if (_s != _snapshot.get()) _snapshot.set(_s);
}

}  // namespace talpex
