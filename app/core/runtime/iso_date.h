#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/core/runtime/clock.h"
#include "app/core/runtime/json_read.h"

namespace talpex {

// A point in time read from an ISO-8601 text. `utc` remembers whether the
// text named a zone ("Z" or an offset); a text without one is local time and
// is written back as local time.
struct IsoDate {
  WallTime time{};
  bool utc = false;

  bool operator==(const IsoDate&) const = default;
};

namespace iso_date {

// Lenient reading of backend dates: "YYYY-MM-DD" (or "YYYYMMDD"), then
// optionally a time after "T" or a blank ("HH", "HH:MM", "HH:MM:SS", colons
// optional), an optional fraction after "." or "," (digits past the
// microseconds are dropped), and an optional "Z" or offset ("+HH", "+HHMM",
// "+HH:MM", a blank allowed before it). Fields out of range, or anything
// else, give no date. A date beyond the wall clock's range (before 1677 or
// after 2262) is held at the clock's first or last instant.
std::optional<IsoDate> parse(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS.mmm", three more digits when the microseconds are not
// zero, and "Z" (in UTC) when the date named a zone, else local time.
std::string format(const IsoDate& date);

// The date under `key` of a record: absent or null gives none, a text is
// read with parse() (an unreadable text gives none), any other value fails
// with TypeError.
std::optional<IsoDate> optFromJson(const Json& obj, std::string_view key);
// The written form: the text of format(), or null.
Json toJson(const std::optional<IsoDate>& date);
// The text form in records: format(), or "null".
std::string toText(const std::optional<IsoDate>& date);

}  // namespace iso_date
}  // namespace talpex
