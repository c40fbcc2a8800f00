#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/ui/shell/screen_parts.h"

namespace talpex {

class AppShell;

// What the settings screens work with: the screens' parts, the card's zone
// and the exit.
struct SettingsParts : ScreenParts {
  std::string timeZone;  // the card's reset time (an IANA id); empty: the system's
  // Ends the process; empty: platform::exitNow.
  std::function<void(int code)> exit;

  // The product's parts, from the shell and its engine.
  static SettingsParts of(AppShell& shell);
};

}  // namespace talpex
