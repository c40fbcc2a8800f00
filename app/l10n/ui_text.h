#pragma once

#include <string>
#include <utility>

#include "app/l10n/app_localizations.h"

namespace talpex {

// A text as a screen's state holds it: a key of the text table with the
// message's parameters, or words that are shown as they stand (the backend's
// own message). It is turned into words only where it is shown, so a change
// of language shows it anew.
struct UiText {
  std::string key;                     // empty: `literal` is the text
  AppLocalizations::NamedArgs args{};  // a message's parameters, by name
  std::string literal{};

  static UiText of(std::string key, AppLocalizations::NamedArgs args = {}) {
    return UiText{std::move(key), std::move(args), {}};
  }
  static UiText verbatim(std::string words) { return UiText{{}, {}, std::move(words)}; }

  bool isLiteral() const { return key.empty(); }
  bool operator==(const UiText&) const = default;
};

namespace ui_text {

// The words of `text` in `table`'s language. RangeError or TypeError when the
// key or its parameters do not fit the table (a programming error).
std::string resolve(const UiText& text, const AppLocalizations& table);

}  // namespace ui_text
}  // namespace talpex
