/*
 * Holds the fixed rows of the interface-language picker and finds a language's own name by its
 * code.
 */
#include "app/l10n/app_language_choices.h"

#include <array>

namespace talpex::app_language_choices {

namespace {

constexpr std::array<AppLanguageChoice, 11> kChoices = {{
    {"system", ""},
    {"zh", "简体中文"},
    {"zh-TW", "繁體中文"},
    {"en", "English"},
    {"th", "ภาษาไทย"},
    {"vi", "Tiếng Việt"},
    {"id", "Indonesia"},
    {"fr", "Français"},
    {"de", "Deutsch"},
    {"es", "Español"},
    {"ru", "Русский"},
}};

}  // namespace

std::span<const AppLanguageChoice> appLanguageChoices() { return kChoices; }

// Spelling counts: "zh-TW" gives its label, while "zh_TW" matches no row and comes back unchanged.
std::string nativeLabelForLanguageCode(std::string_view code) {
  for (const auto& choice : kChoices) {
    if (choice.code == code) return std::string(choice.nativeLabel);
  }
  return std::string(code);
}

}  // namespace talpex::app_language_choices
