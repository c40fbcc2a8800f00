#pragma once

#include <span>
#include <string>
#include <string_view>

namespace talpex {

// One row of the interface-language picker. `code` is the value stored in
// the language setting; "system" has an empty label (the picker shows a
// localized "follow the system" text instead).
struct AppLanguageChoice {
  std::string_view code;
  std::string_view nativeLabel;
};

namespace app_language_choices {

// The picker's rows in display order: system, zh, zh-TW, en, th, vi, id, fr, de, es, ru.
std::span<const AppLanguageChoice> appLanguageChoices();

// The label of the first row whose code equals `code` exactly; `code` itself otherwise.
std::string nativeLabelForLanguageCode(std::string_view code);

}  // namespace app_language_choices
}  // namespace talpex
