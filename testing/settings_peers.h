/*
 * Passes calls from tests to the inner steps of the settings controllers and hands back their
 * tasks. Nothing here awaits or spawns a task, so the caller has to run it. Each page is taken by
 * reference and must live until its task has ended.
 */
#pragma once

#include <string>

#include "app/ui/settings/general_settings_controller.h"
#include "app/ui/settings/settings_controller.h"
#include "app/ui/settings/site_filter_controller.h"

namespace talpex {

// What tests reach inside the settings pages' controllers: the steps their
// intents start, to be awaited.
struct SettingsControllerPeer {
  // Returns the controller's own task without a coroutine around it, so what the step throws
  // reaches the awaiting test unchanged.
  static Task<void> openRenew(SettingsController& page) { return page._openRenew(); }
  static Task<void> performQuit(SettingsController& page) { return page._performQuit(); }
};

struct GeneralSettingsControllerPeer {
  static Task<void> setLaunch(GeneralSettingsController& page, bool value) { return page._setLaunch(value); }
  static Task<void> setAutoConnect(GeneralSettingsController& page, bool value) { return page._setAutoConnect(value); }
  static Task<void> setSmartRouting(GeneralSettingsController& page, bool value) {
    return page._setSmartRouting(value);
  }
};

struct SiteFilterControllerPeer {
  static Task<void> save(SiteFilterController& page, std::string text) { return page._save(std::move(text)); }
};

}  // namespace talpex
