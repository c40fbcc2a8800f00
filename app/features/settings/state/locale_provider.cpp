#include "app/features/settings/state/locale_provider.h"

#include <algorithm>
#include <utility>

#include "app/core/runtime/errors.h"

namespace talpex {
namespace locale_provider {
namespace {

constexpr std::string_view followSystem = "system";

bool sameLanguage(const Locale& a, const Locale& b) {
  return locale::canonicalLanguage(a.languageCode) == locale::canonicalLanguage(b.languageCode);
}

bool sameRegion(const Locale& a, const Locale& b) {
  return locale::canonicalRegion(a.countryCode) == locale::canonicalRegion(b.countryCode);
}

// The supported locale with the wanted language and region (both without a
// region counts too).
const Locale* exactFor(const Locale& wanted, const std::vector<Locale>& supported) {
  for (const auto& candidate : supported) {
    if (sameLanguage(candidate, wanted) && sameRegion(candidate, wanted)) return &candidate;
  }
  return nullptr;
}

// The supported locale of the wanted language alone: the one without a
// region, else the first.
const Locale* languageFor(const Locale& wanted, const std::vector<Locale>& supported) {
  const Locale* anyRegion = nullptr;
  for (const auto& candidate : supported) {
    if (!sameLanguage(candidate, wanted)) continue;
    if (candidate.countryCode.empty()) return &candidate;
    if (!anyRegion) anyRegion = &candidate;
  }
  return anyRegion;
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
  // The language is that of the first preferred locale that has one; among
  // the preferred locales of that language a match of language and region
  // comes before a match of the language alone, each in the user's order.
  const auto first = std::find_if(preferred.begin(), preferred.end(),
                                  [&](const Locale& wanted) { return languageFor(wanted, supported) != nullptr; });
  if (first == preferred.end()) return Locale{"en", "", ""};
  for (auto it = first; it != preferred.end(); ++it) {
    if (!sameLanguage(*it, *first)) continue;
    if (const Locale* match = exactFor(*it, supported)) return *match;
  }
  return *languageFor(*first, supported);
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
