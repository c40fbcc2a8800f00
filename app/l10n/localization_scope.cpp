/*
 * Reads the text table out of a scope: of gives null for a missing scope or an empty one, which
 * l10n turns into a StateError.
 */
#include "app/l10n/localization_scope.h"

#include "app/core/runtime/errors.h"

namespace talpex {

const AppLocalizations* AppLocalizations::of(const LocalizationScope* scope) {
  return scope != nullptr ? scope->table.get() : nullptr;
}

const AppLocalizations& l10n(const LocalizationScope* scope) {
  const AppLocalizations* table = AppLocalizations::of(scope);
  if (table == nullptr) throw StateError("No localized texts: the context has no localization scope");
  return *table;
}

}  // namespace talpex
