/*
 * Formats points in time for display with ICU, using the locale's own patterns, and tells whether
 * a locale's short time format uses a 24-hour clock. The two formatting functions work alike:
 * convert the time to ICU's `UDate`, build the formatters, set the zone, then return UTF-8. They
 * return an empty string when ICU reports a failure.
 */
#include "app/l10n/date_format.h"

#include <chrono>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace talpex::date_format {
namespace {

icu::Locale icuLocale(const Locale& locale) { return icu::Locale(locale::toString(locale).c_str()); }

icu::Locale icuLocale(std::string_view tag) {
  // These names state no language, so they are mapped to ICU's root locale and not parsed as a
  // tag.
  if (tag.empty() || tag == "C" || tag == "POSIX") return icu::Locale::getRoot();
  return icu::Locale(std::string(tag).c_str());
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// The caller owns the returned zone; the formatters take it over through `adoptTimeZone`. An empty
// name means the system's zone, and ICU answers an unknown name with a zone that behaves like GMT.
icu::TimeZone* zoneFor(std::string_view zone) {
  if (zone.empty()) return icu::TimeZone::createDefault();
  return icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(zone.data(), zone.size())));
}

// Whether the pattern has the letter outside its quoted literals.
bool patternHas(const icu::UnicodeString& pattern, char16_t letter) {
  // A doubled quote, ICU's way to write an apostrophe, flips this twice and so changes nothing. In
  // "H 'h' mm" the H is found but the h is not.
  bool quoted = false;
  for (int32_t i = 0; i < pattern.length(); ++i) {
    const char16_t c = pattern.charAt(i);
    if (c == u'\'') {
      quoted = !quoted;
    } else if (!quoted && c == letter) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string mediumDateTime(WallTime time, const Locale& locale, std::string_view zone, bool use24h) {
  const icu::Locale where = icuLocale(locale);
  // `UDate` counts milliseconds since the epoch, so finer parts of the time are dropped.
  const UDate when =
      static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
  UErrorCode status = U_ZERO_ERROR;

  std::unique_ptr<icu::DateFormat> date(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, where));
  std::unique_ptr<icu::DateTimePatternGenerator> patterns(icu::DateTimePatternGenerator::createInstance(where, status));
  if (!date || U_FAILURE(status)) return {};
  // The skeleton only names the wanted fields; the locale decides their order and separators. ICU
  // calls do nothing once `status` holds a failure, so the one check below covers this call and
  // the constructor.
  const icu::UnicodeString clock = patterns->getBestPattern(use24h ? u"Hm" : u"hm", status);
  icu::SimpleDateFormat timeOfDay(clock, where, status);
  if (U_FAILURE(status)) return {};

  // Both formatters adopt their own copy of the zone.
  date->adoptTimeZone(zoneFor(zone));
  timeOfDay.adoptTimeZone(zoneFor(zone));
  icu::UnicodeString dayText;
  icu::UnicodeString timeText;
  date->format(when, dayText);
  timeOfDay.format(when, timeText);
  return utf8(dayText) + " " + utf8(timeText);
}

std::string hourMinute24(WallTime time, const Locale& locale, std::string_view zone) {
  const icu::Locale where = icuLocale(locale);
  const UDate when =
      static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> patterns(icu::DateTimePatternGenerator::createInstance(where, status));
  if (U_FAILURE(status)) return {};
  icu::SimpleDateFormat format(patterns->getBestPattern(u"HHmm", status), where, status);
  if (U_FAILURE(status)) return {};
  format.adoptTimeZone(zoneFor(zone));
  icu::UnicodeString text;
  format.format(when, text);
  return utf8(text);
}

bool uses24HourClock(std::string_view tag) {
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icuLocale(tag)));
  const auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(format.get());
  // Also covers a failed creation, since casting a null pointer gives null.
  if (simple == nullptr) return false;
  icu::UnicodeString pattern;
  simple->toPattern(pattern);
  // A pattern such as "HH:mm" gives true and "h:mm a" gives false.
  return patternHas(pattern, u'H');
}

}  // namespace talpex::date_format
