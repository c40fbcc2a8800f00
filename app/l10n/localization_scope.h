#pragma once

#include <memory>

#include "app/l10n/app_localizations.h"

namespace talpex {

// What a localization scope of the screens holds: the text table of the
// application's locale, or none (before the locale is known). The Qt shell's
// scope owns one of these; engine code is handed a pointer to it, null when
// there is no scope at all.
struct LocalizationScope {
  std::unique_ptr<AppLocalizations> table;
};

// The table of the scope; fails with StateError when there is no scope or
// the scope holds no table, so a missing table is never dereferenced.
const AppLocalizations& l10n(const LocalizationScope* scope);

}  // namespace talpex
