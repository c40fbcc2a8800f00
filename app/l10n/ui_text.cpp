/*
 * Chooses literal words, plain lookup or named formatting by whether key, then args, is empty.
 */
#include "app/l10n/ui_text.h"

namespace talpex::ui_text {

std::string resolve(const UiText& text, const AppLocalizations& table) {
  if (text.isLiteral()) return text.literal;
  if (text.args.empty()) return table.text(text.key);
  return table.formatNamed(text.key, text.args);
}

}  // namespace talpex::ui_text
