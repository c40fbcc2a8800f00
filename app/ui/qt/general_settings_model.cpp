/*
 * Passes general settings between their controller and QML. A snapshot from the link replaces the
 * stored copy and raises one signal; flips and page openings are posted to the controller and show
 * here only with a later snapshot.
 */
#include "app/ui/qt/general_settings_model.h"

#include <QPointer>

#include "app/ui/qt/ui_text_variant.h"

namespace talpex {

void GeneralSettingsModel::componentComplete() {
  // Becomes null with the model, so a late snapshot is ignored.
  QPointer<GeneralSettingsModel> self(this);
  _link.open([](AppShell& shell) { return GeneralSettingsController::create(SettingsParts::of(shell)); },
             [](const GeneralSettingsSnapshot& snapshot) { return snapshot; },
             [self](const GeneralSettingsSnapshot& snapshot) {
               if (self) self->_apply(snapshot);
             });
}

QVariantMap GeneralSettingsModel::languageSubtitle() const { return ui_text_variant::of(_s.languageSubtitle); }

void GeneralSettingsModel::flipLaunch() {
  // The position is captured at the click, so a snapshot arriving before the closure runs cannot
  // alter what the user meant to flip.
  _link.post([shown = _s.launchOnStartup](GeneralSettingsController& c) { c.flipLaunch(shown); });
}

void GeneralSettingsModel::flipAutoConnect() {
  _link.post([shown = _s.autoConnect](GeneralSettingsController& c) { c.flipAutoConnect(shown); });
}

void GeneralSettingsModel::flipSmartRouting() {
  _link.post([shown = _s.smartRouting](GeneralSettingsController& c) { c.flipSmartRouting(shown); });
}

void GeneralSettingsModel::openSiteFilter() {
  _link.post([](GeneralSettingsController& c) { c.openSiteFilter(); });
}

void GeneralSettingsModel::openLanguage() {
  _link.post([](GeneralSettingsController& c) { c.openLanguage(); });
}

void GeneralSettingsModel::_apply(const GeneralSettingsSnapshot& snapshot) {
  _s = snapshot;
  // Emitted after the copy is stored, because bindings read the getters at once.
  emit changed();
}

}  // namespace talpex
