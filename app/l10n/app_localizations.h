#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/runtime/errors.h"
#include "app/l10n/locale.h"
#include "app/l10n/text_keys.h"
#include "app/l10n/text_table.h"

namespace talpex {

struct LocalizationScope;

// The text table of one language: one getter per key of the catalogue
// (text_keys.h), plus the same texts by key name for the screens' adapters.
// A table holds only its locale name and a pointer to texts that live for the
// whole process; it never changes and may be read from any thread.
class AppLocalizations {
 public:
  virtual ~AppLocalizations() = 0;

  AppLocalizations(const AppLocalizations&) = delete;
  AppLocalizations& operator=(const AppLocalizations&) = delete;

  // The table held by the scope; null when there is no scope (null) or it
  // holds no table. Defined with LocalizationScope.
  static const AppLocalizations* of(const LocalizationScope* scope);

  // "en", "zh", "zh_TW", ...: the canonical locale name of the table.
  const std::string& localeName() const noexcept { return _localeName; }

  // Fixed texts: one getter per key (`delete_()` for "delete"). Allocates nothing.
#define TALPEX_L10N_FIXED_GETTER(getter, key) virtual const std::string& getter() const;
#define TALPEX_L10N_NO_GETTER(getter, key)
  TALPEX_TEXT_KEYS(TALPEX_L10N_FIXED_GETTER, TALPEX_L10N_NO_GETTER)
#undef TALPEX_L10N_FIXED_GETTER
#undef TALPEX_L10N_NO_GETTER

  // Messages: the parameters in call order. Texts are inserted unchanged,
  // integers in plain decimal digits with a leading "-" when negative.
  // A message never fails.
  virtual std::string codeSentTo(std::string_view address) const;
  virtual std::string countdownSeconds(std::int64_t seconds) const;
  virtual std::string dailyQuotaMessage(std::string_view resetTime) const;
  virtual std::string daysCount(std::int64_t count) const;
  virtual std::string deleteDeviceConfirm(const MessageValue& deviceName) const;
  virtual std::string deviceLimitExceededN(std::int64_t limit) const;
  virtual std::string devicesUsage(std::string_view used, std::string_view limit) const;
  virtual std::string downloadingPercent(std::string_view percent) const;
  virtual std::string downloadingWithPercent(std::string_view percent) const;
  virtual std::string errorDownloadFailed(std::string_view error) const;
  virtual std::string errorPortHeld(std::string_view address) const;
  virtual std::string hoursCount(std::int64_t count) const;
  virtual std::string newVersionTitle(const MessageValue& version) const;
  virtual std::string referralReward(std::int64_t days) const;
  virtual std::string referralRewardBoth(std::int64_t inviterDays, std::int64_t friendDays) const;
  virtual std::string referralRewardDaysBadge(std::int64_t days) const;
  virtual std::string releaseDate(const MessageValue& date) const;
  virtual std::string remainingDuration(std::string_view duration) const;
  virtual std::string tempAutoDesc(std::string_view protocol) const;
  virtual std::string trafficResetsAt(std::string_view resetTime) const;

  // By key name, for callers that hold the key as data (QML adapters, the
  // error-code mapping). RangeError for a name that is no key; TypeError when
  // `text` is asked for a message, or `format` gets arguments that do not fit
  // the message's parameters (count, names, or a text for an integer).
  const std::string& text(std::string_view key) const;
  // Positional arguments in the message's parameter order; a fixed key takes none.
  std::string format(std::string_view key, std::span<const MessageValue> args) const;
  using NamedArgs = std::vector<std::pair<std::string, MessageValue>>;
  // Each parameter by its name, exactly once.
  std::string formatNamed(std::string_view key, const NamedArgs& args) const;

 protected:
  AppLocalizations(std::string localeName, const TextTable& table);

 private:
  std::string _render(TextKey key, std::span<const MessageArg> args) const;

  std::string _localeName;
  const TextTable* _table;
};

// Raised by a direct lookup of a locale that has no table. Its text is the
// message itself.
class UnsupportedLocaleError : public Error {
 public:
  explicit UnsupportedLocaleError(const Locale& locale);
};

namespace app_localizations {

// A new table for the locale: zh with region TW gives the traditional table,
// otherwise the first of de, en, es, fr, id, ru, th, vi, zh that matches the
// canonical language; script and other regions are ignored.
// UnsupportedLocaleError for any other language. Defined beside the tables
// it makes (app_localizations_tables.cpp), which derive from this catalogue.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const Locale& locale);

// True when the canonical language has a table; region and script are not looked at.
bool isSupported(const Locale& locale);

// de, en, es, fr, id, ru, th, vi, zh, zh with region TW: the list the
// application declares to the UI toolkit, in this order.
const std::vector<Locale>& supportedLocales();

}  // namespace app_localizations
}  // namespace talpex
