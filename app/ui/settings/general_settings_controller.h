#pragma once

#include <memory>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/observable.h"
#include "app/l10n/ui_text.h"
#include "app/ui/settings/settings_parts.h"

namespace talpex {

// What the general settings show: the three switches' positions and the
// language row's subtitle.
struct GeneralSettingsSnapshot {
  bool launchOnStartup = false;
  bool autoConnect = true;
  bool smartRouting = true;
  UiText languageSubtitle;

  bool operator==(const GeneralSettingsSnapshot&) const = default;
};

// The general settings' engine side. A flip stores the value first; the
// switch moves only once the store has completed, and a failing store goes
// to the uncaught-error handler with the switch where it was. Engine loop;
// create() it; detach() when the page goes.
class GeneralSettingsController : public std::enable_shared_from_this<GeneralSettingsController> {
 public:
  // Reads the three positions and follows the language choice.
  static std::shared_ptr<GeneralSettingsController> create(SettingsParts parts);
  ~GeneralSettingsController();
  GeneralSettingsController(const GeneralSettingsController&) = delete;
  GeneralSettingsController& operator=(const GeneralSettingsController&) = delete;

  const Observable<GeneralSettingsSnapshot>& snapshot() const { return _snapshot; }
  void detach();

  // Intents: `shown` is the position the page showed; the new value is its opposite.
  void flipLaunch(bool shown);
  void flipAutoConnect(bool shown);
  void flipSmartRouting(bool shown);
  void openSiteFilter();
  void openLanguage();

 private:
  friend struct GeneralSettingsControllerPeer;  // the tests' way in
  explicit GeneralSettingsController(SettingsParts parts);

  // The steps the flips start.
  Task<void> _setLaunch(bool value);
  Task<void> _setAutoConnect(bool value);
  Task<void> _setSmartRouting(bool value);

  void _load();
  UiText _languageSubtitle() const;
  void _publish();

  SettingsParts _parts;
  bool _alive = true;
  GeneralSettingsSnapshot _s;
  Observable<GeneralSettingsSnapshot> _snapshot;
  ListenHandle _localeListener;
};

namespace general_settings {

// `languageSystem` for "system", else the row's native label, else the code itself.
UiText languageSubtitle(const std::string& code);

}  // namespace general_settings
}  // namespace talpex
