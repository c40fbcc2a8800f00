#pragma once

#include <string>

#include "app/l10n/ui_text.h"

namespace talpex::tunnel_error_text {

// The words a failed tunnel is shown in: a background service that an
// administrator turned off in the text table's own words (its remedy is an
// administrator, not a reinstall), and so a port of the core that another
// program holds, with its address; every other failure as the tunnel states it.
UiText of(const std::string& error);

}  // namespace talpex::tunnel_error_text
