/*
 * Builds the settings screens' parts from the shell, leaving timeZone empty for the system's zone.
 */
#include "app/ui/settings/settings_parts.h"

#include "app/ui/shell/app_shell.h"

namespace talpex {

SettingsParts SettingsParts::of(AppShell& shell) {
  SettingsParts p;
  static_cast<ScreenParts&>(p) = shell.screenParts();
  p.exit = shell.exitHook();
  return p;
}

}  // namespace talpex
