/*
 * Gives access to the texts of one language in three ways: typed getters, typed message calls and
 * lookups by key name. The typed calls go straight to the text table. The by-name calls first
 * resolve the name to a `TextKey` and check the arguments against the key's parameters, throwing
 * when they do not fit. Messages of both kinds end in `_render`, while fixed texts are returned as
 * references into the table. The end of the file answers which locales have a table.
 */
#include "app/l10n/app_localizations.h"

#include <array>

namespace talpex {
namespace {

// Turns a missing key into a RangeError here, so the by-name methods can use the result without a
// check.
TextKey requireKey(std::string_view name) {
  const auto key = text_keys::find(name);
  if (!key) throw RangeError("No text key \"" + std::string(name) + "\"");
  return *key;
}

// Only a text given for an integer parameter is refused; an integer given for a text parameter
// passes through as an integer. A text is returned as a view into `value`, which must therefore
// outlive the rendering.
MessageArg toArg(const MessageValue& value, const ParamSpec& param, std::string_view key) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    if (param.kind == ParamKind::integer) {
      throw TypeError("Parameter " + std::string(param.name) + " of " + std::string(key) +
                      " takes an integer, not a text");
    }
    return std::string_view(*text);
  }
  return std::get<std::int64_t>(value);
}

// Gives a view of either kind of value. A text is viewed in place and leaves `scratch` alone; the
// number 42 is written to `scratch` as "42" and viewed there, so the caller must keep both alive
// while it uses the result.
std::string_view textOf(const MessageValue& value, std::string& scratch) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  scratch = std::to_string(std::get<std::int64_t>(value));
  return scratch;
}

}  // namespace

// Only the address of `table` is kept, so the table must outlive this object.
AppLocalizations::AppLocalizations(std::string localeName, const TextTable& table)
    : _localeName(std::move(localeName)), _table(&table) {}

// The destructor is pure virtual to keep the class abstract, but the destructors of derived
// classes still call it, so it needs a body.
AppLocalizations::~AppLocalizations() = default;

std::string AppLocalizations::_render(TextKey key, std::span<const MessageArg> args) const {
  return _table->render(key, args);
}

// Defines one getter for each fixed key of the catalogue list. The getter's name is also the
// `TextKey` enumerator, so the two must be spelled alike. Keys of the second kind expand to
// nothing here, as their methods are written out by hand below.
#define TALPEX_L10N_FIXED_GETTER(getter, key) \
  const std::string& AppLocalizations::getter() const { return _table->fixedText(TextKey::getter); }
#define TALPEX_L10N_NO_GETTER(getter, key)
TALPEX_TEXT_KEYS(TALPEX_L10N_FIXED_GETTER, TALPEX_L10N_NO_GETTER)
#undef TALPEX_L10N_FIXED_GETTER
#undef TALPEX_L10N_NO_GETTER

namespace {
// The arguments of one typed message call, in parameter order; the array
// lives until the end of the call's full expression.
template <typename... T>
std::array<MessageArg, sizeof...(T)> args(T... values) {
  return {MessageArg(values)...};
}
}  // namespace

std::string AppLocalizations::codeSentTo(std::string_view address) const {
  return _render(TextKey::codeSentTo, args(address));
}
std::string AppLocalizations::countdownSeconds(std::int64_t seconds) const {
  return _render(TextKey::countdownSeconds, args(seconds));
}
std::string AppLocalizations::dailyQuotaMessage(std::string_view resetTime) const {
  return _render(TextKey::dailyQuotaMessage, args(resetTime));
}
std::string AppLocalizations::daysCount(std::int64_t count) const { return _render(TextKey::daysCount, args(count)); }
std::string AppLocalizations::deleteDeviceConfirm(const MessageValue& deviceName) const {
  // Declared outside the call so that the digits of a numeric name stay alive until the message is
  // rendered.
  std::string scratch;
  return _render(TextKey::deleteDeviceConfirm, args(textOf(deviceName, scratch)));
}
std::string AppLocalizations::deviceLimitExceededN(std::int64_t limit) const {
  return _render(TextKey::deviceLimitExceededN, args(limit));
}
std::string AppLocalizations::devicesUsage(std::string_view used, std::string_view limit) const {
  return _render(TextKey::devicesUsage, args(used, limit));
}
std::string AppLocalizations::downloadingPercent(std::string_view percent) const {
  return _render(TextKey::downloadingPercent, args(percent));
}
std::string AppLocalizations::downloadingWithPercent(std::string_view percent) const {
  return _render(TextKey::downloadingWithPercent, args(percent));
}
std::string AppLocalizations::errorDownloadFailed(std::string_view error) const {
  return _render(TextKey::errorDownloadFailed, args(error));
}
std::string AppLocalizations::errorPortHeld(std::string_view address) const {
  return _render(TextKey::errorPortHeld, args(address));
}
std::string AppLocalizations::hoursCount(std::int64_t count) const { return _render(TextKey::hoursCount, args(count)); }
std::string AppLocalizations::newVersionTitle(const MessageValue& version) const {
  std::string scratch;
  return _render(TextKey::newVersionTitle, args(textOf(version, scratch)));
}
std::string AppLocalizations::referralReward(std::int64_t days) const {
  return _render(TextKey::referralReward, args(days));
}
std::string AppLocalizations::referralRewardBoth(std::int64_t inviterDays, std::int64_t friendDays) const {
  return _render(TextKey::referralRewardBoth, args(inviterDays, friendDays));
}
std::string AppLocalizations::referralRewardDaysBadge(std::int64_t days) const {
  return _render(TextKey::referralRewardDaysBadge, args(days));
}
std::string AppLocalizations::releaseDate(const MessageValue& date) const {
  std::string scratch;
  return _render(TextKey::releaseDate, args(textOf(date, scratch)));
}
std::string AppLocalizations::remainingDuration(std::string_view duration) const {
  return _render(TextKey::remainingDuration, args(duration));
}
std::string AppLocalizations::tempAutoDesc(std::string_view protocol) const {
  return _render(TextKey::tempAutoDesc, args(protocol));
}
std::string AppLocalizations::trafficResetsAt(std::string_view resetTime) const {
  return _render(TextKey::trafficResetsAt, args(resetTime));
}

// The result refers to the table's own string and is not a copy. A message is refused because its
// parameters could not be filled in here.
const std::string& AppLocalizations::text(std::string_view name) const {
  const TextKey key = requireKey(name);
  if (text_keys::isMessage(key)) {
    throw TypeError("Text key " + std::string(name) + " is a message with parameters");
  }
  return _table->fixedText(key);
}

std::string AppLocalizations::format(std::string_view name, std::span<const MessageValue> args) const {
  const TextKey key = requireKey(name);
  const auto params = text_keys::params(key);
  // Must come before the loop, which uses one index for both lists.
  if (args.size() != params.size()) {
    throw TypeError("Text key " + std::string(name) + " takes " + std::to_string(params.size()) + " arguments, not " +
                    std::to_string(args.size()));
  }
  std::vector<MessageArg> converted;
  converted.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) converted.push_back(toArg(args[i], params[i], name));
  return _render(key, converted);
}

std::string AppLocalizations::formatNamed(std::string_view name, const NamedArgs& args) const {
  const TextKey key = requireKey(name);
  const auto params = text_keys::params(key);
  // Unknown names are looked for first, so a misspelled parameter is reported by the name the
  // caller wrote and not as a missing one.
  for (const auto& [argName, value] : args) {
    bool known = false;
    for (const auto& p : params) known = known || p.name == argName;
    if (!known) throw TypeError("Text key " + std::string(name) + " has no parameter " + argName);
  }
  std::vector<MessageArg> converted;
  converted.reserve(params.size());
  // Walking the parameters, not the arguments, puts the values in the order `_render` expects: for
  // parameters a, b the call b=2, a=1 gives 1, 2.
  for (const auto& p : params) {
    const MessageValue* found = nullptr;
    // The scan goes on after a match, since stopping there would let a second value for the same
    // name pass unnoticed.
    for (const auto& [argName, value] : args) {
      if (argName != p.name) continue;
      if (found != nullptr) {
        throw TypeError("Parameter " + argName + " of " + std::string(name) + " given twice");
      }
      found = &value;
    }
    if (found == nullptr) {
      throw TypeError("Parameter " + std::string(p.name) + " of " + std::string(name) + " is missing");
    }
    converted.push_back(toArg(*found, p, name));
  }
  return _render(key, converted);
}

namespace {
std::string unsupportedLocaleMessage(const Locale& locale) {
  return "AppLocalizations.delegate failed to load unsupported locale \"" + locale::toString(locale) +
         "\". The application ships text tables for de, en, es, fr, id, ru, th, vi, zh and zh_TW "
         "only; a direct lookup must ask for one of app_localizations::supportedLocales().";
}
}  // namespace

UnsupportedLocaleError::UnsupportedLocaleError(const Locale& locale)
    : Error(unsupportedLocaleMessage(locale), unsupportedLocaleMessage(locale)) {}

namespace app_localizations {
namespace {

// Languages only, so traditional Chinese has no entry of its own. Keep this list in step with
// `makeTable`: a language added here without a case there would get the simplified Chinese table.
constexpr std::array<std::string_view, 9> _languages = {"de", "en", "es", "fr", "id", "ru", "th", "vi", "zh"};

}  // namespace

// Compares the canonical form of the language code, so the entries of `_languages` must be
// canonical too.
bool isSupported(const Locale& locale) {
  const std::string language = locale::canonicalLanguage(locale.languageCode);
  for (std::string_view candidate : _languages) {
    if (candidate == language) return true;
  }
  return false;
}

const std::vector<Locale>& supportedLocales() {
  // Built once, on the first call, and kept for the life of the process, so callers may hold the
  // reference. Chinese appears twice, the second time with its region in the third field.
  static const std::vector<Locale> list = {
      {"de", "", ""}, {"en", "", ""}, {"es", "", ""}, {"fr", "", ""}, {"id", "", ""},
      {"ru", "", ""}, {"th", "", ""}, {"vi", "", ""}, {"zh", "", ""}, {"zh", "", "TW"},
  };
  return list;
}

}  // namespace app_localizations
}  // namespace talpex
