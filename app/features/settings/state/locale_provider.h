#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/runtime/asio.h"
#include "app/core/runtime/observable.h"
#include "app/core/utils/debug_console.h"
#include "app/core/utils/settings_service.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/locale.h"
#include "app/platform/system_locales.h"

namespace talpex {

// The interface language the user chose (none: follow the system) and the
// locale in effect, which is the chosen one or else the best supported match
// for the system's list. The system's list is read once, at construction: a
// change of it while the program runs changes nothing.
class LocaleNotifier {
 public:
  // `settings` must be initialised and outlive the notifier.
  LocaleNotifier(SettingsService& settings, const SystemLocales& system, DebugConsole console = {});

  // The user locale; none follows the system.
  const Observable<std::optional<Locale>>& state() const { return _user; }
  // The locale in effect; set only when it changes. It may be a language
  // without a table (a stored "pt"): a consumer that needs a table takes
  // resolveAppLocale({effective}).
  const Observable<Locale>& effective() const { return _effective; }

  // Stores the code ("system", "zh-TW", "zh" or a language code), then
  // changes the state; a failure of the store reaches the caller and changes
  // nothing.
  Task<void> setLocale(std::string code);
  // The stored code, "system" when none is stored.
  std::string currentCode() const;

 private:
  std::optional<std::string> _storedCode() const;
  void _apply(std::optional<Locale> user);

  SettingsService& _settings;
  DebugConsole _console;
  Locale _systemMatch;
  Observable<std::optional<Locale>> _user;
  Observable<Locale> _effective;
};

namespace locale_provider {

// "" and "system": none; "zh-TW": zh with region TW; any other code: a locale
// whose language code is the code as it stands, without region ("zh", "pt").
std::optional<Locale> localeFromLanguageCode(std::string_view code);

// The supported locale that best matches the preferred ones (empty: none
// preferred). The language is that of the first preferred locale whose
// canonical language is supported; of the preferred locales with that
// language, the first with a supported locale of the same language and region
// gives it; else the first one's language alone: the supported locale without
// a region, else the first with that language. English when nothing matches;
// never fails.
Locale resolveAppLocale(const std::vector<Locale>& preferred,
                        const std::vector<Locale>& supported = app_localizations::supportedLocales());

}  // namespace locale_provider
}  // namespace talpex
