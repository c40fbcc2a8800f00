#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/core/runtime/json_read.h"

namespace talpex {

// A date-time as the backend wrote it in ISO 8601: the fields are kept as
// written, never moved to another zone, so a screen can show the backend's
// own date.
struct IsoDateTime {
  int year = 0;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int microsecond = 0;
  // Minutes east of UTC when the text named a zone ("Z" is 0); none: local.
  std::optional<int> offsetMinutes;

  bool operator==(const IsoDateTime&) const = default;
};

namespace iso_date_time {

// Lenient reading: "YYYY-MM-DD" or "YYYYMMDD", then optionally "T" or a
// blank and "HH", "HH:MM" or "HH:MM:SS" (colons optional), a fraction after
// "." or "," (digits past microseconds dropped), and "Z", "z" or an offset
// "+HH", "+HHMM", "+HH:MM" (a blank allowed before it). A field out of range
// or anything else gives none.
std::optional<IsoDateTime> parse(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS", ".ffffff" when there is a fraction, then "Z" or
// "+HH:MM" when the text named a zone.
std::string format(const IsoDateTime& value);

// The same instant with the fields in UTC (offset 0) when the value named a
// zone; a zone-less value as it stands, since it names no instant.
IsoDateTime inUtc(const IsoDateTime& value);

// Lenient field: absent, null or unreadable text gives none; a value that
// is no text is a TypeError.
std::optional<IsoDateTime> optLenient(const Json& obj, std::string_view key);
// Strict field: absent or null gives none; a value that is no text, or a
// text that does not parse, is a TypeError / FormatError.
std::optional<IsoDateTime> optStrict(const Json& obj, std::string_view key);
// As optStrict, but absent or null is a TypeError too.
IsoDateTime requireStrict(const Json& obj, std::string_view key);

}  // namespace iso_date_time
}  // namespace talpex
