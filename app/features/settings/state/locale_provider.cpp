#include "app/features/settings/state/locale_provider.h"

#include <utility>

#include "app/core/runtime/errors.h"

namespace talpex {
namespace locale_provider {
namespace {

constexpr std::string_view followSystem = "system";

bool sameLanguage(const Locale& a, const Locale& b) {
  return locale::canonicalLanguage(a.languageCode) == locale::canonicalLanguage(b.languageCode);
}

std::optional<Locale> bestFor(const Locale& wanted, const std::vector<Locale>& supported) {
  const std::string region = locale::canonicalRegion(wanted.countryCode);
  const Locale* languageOnly = nullptr;
  const Locale* anyRegion = nullptr;
  for (const auto& candidate : supported) {
    if (!sameLanguage(candidate, wanted)) continue;
    const bool noRegion = candidate.countryCode.empty();
    if (!region.empty() && locale::canonicalRegion(candidate.countryCode) == region) return candidate;
    if (noRegion && !languageOnly) languageOnly = &candidate;
    if (!anyRegion) anyRegion = &candidate;
  }
  if (languageOnly) return *languageOnly;
  if (anyRegion) return *anyRegion;
  return std::nullopt;
}

// The system's tags as locales, in order; tags that are no locale are left out.
std::vector<Locale> parseTags(const std::vector<std::string>& tags) {
  std::vector<Locale> out;
  for (const auto& tag : tags) {
    try {
      out.push_back(locale::parse(tag));
    } catch (const FormatError&) {
      // Not a language tag: nothing to match.
    }
  }
  return out;
}

}  // namespace

std::optional<Locale> localeFromLanguageCode(std::string_view code) {
  if (code.empty() || code == followSystem) return std::nullopt;
  if (code == "zh-TW") return Locale{"zh", "", "TW"};
  return Locale{std::string(code), "", ""};
}

Locale resolveAppLocale(const std::vector<Locale>& preferred, const std::vector<Locale>& supported) {
  for (const auto& wanted : preferred) {
    if (auto match = bestFor(wanted, supported)) return *match;
  }
  return Locale{"en", "", ""};
}

}  // namespace locale_provider

LocaleNotifier::LocaleNotifier(SettingsService& settings, const SystemLocales& system, DebugConsole console)
    : _settings(settings),
      _console(std::move(console)),
      _systemMatch(locale_provider::resolveAppLocale(locale_provider::parseTags(system.preferredTags()))) {
  const auto stored = _storedCode();
  _user.set(stored ? locale_provider::localeFromLanguageCode(*stored) : std::nullopt);
  _effective.set(_user.get().value_or(_systemMatch));
}

Task<void> LocaleNotifier::setLocale(std::string code) {
  auto store = _settings.setLanguage(code);
  co_await std::move(store);
  _apply(locale_provider::localeFromLanguageCode(code));
}

std::string LocaleNotifier::currentCode() const {
  return _storedCode().value_or(std::string(locale_provider::followSystem));
}

std::optional<std::string> LocaleNotifier::_storedCode() const {
  try {
    return _settings.language();
  } catch (const TypeError& e) {
    // A damaged value must not keep the program from starting: follow the system.
    debug_console::say(_console, "LocaleNotifier: ignoring the stored language: " + errors::describe(e));
    return std::nullopt;
  }
}

void LocaleNotifier::_apply(std::optional<Locale> user) {
  if (user != _user.get()) _user.set(std::move(user));
  Locale next = _user.get().value_or(_systemMatch);
  if (next != _effective.get()) _effective.set(std::move(next));
}

}  // namespace talpex
