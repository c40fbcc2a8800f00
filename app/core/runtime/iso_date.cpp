#include "app/core/runtime/iso_date.h"

#include <cstdint>
#include <ctime>

#include "app/core/runtime/iso_date_time.h"
#include "app/core/runtime/time_stamp.h"

namespace talpex::iso_date {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

WallTime toWallTime(const IsoDateTime& f) {
  std::int64_t seconds = 0;
  if (f.offsetMinutes) {
    seconds = daysFromCivil(f.year, f.month, f.day) * 86400 + f.hour * 3600 + f.minute * 60 +
              f.second - std::int64_t{*f.offsetMinutes} * 60;
  } else {
    std::tm tm{};
    tm.tm_year = f.year - 1900;
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_hour = f.hour;
    tm.tm_min = f.minute;
    tm.tm_sec = f.second;
    tm.tm_isdst = -1;
    seconds = static_cast<std::int64_t>(std::mktime(&tm));
  }
  // The wall clock counts nanoseconds in 64 bits (about 1677 to 2262): a
  // later or earlier date is held at its limit, so it still compares as far
  // in the future or past instead of wrapping around.
  using namespace std::chrono;
  constexpr std::int64_t kLimit = duration_cast<std::chrono::seconds>(WallTime::duration::max()).count() - 1;
  if (seconds > kLimit) return WallTime::max();
  if (seconds < -kLimit) return WallTime::min();
  return WallTime(duration_cast<WallTime::duration>(microseconds(seconds * 1000000 + f.microsecond)));
}

}  // namespace

// The text is read as the backend wrote it (iso_date_time), then placed in
// time: in its zone when it names one, else in local time.
std::optional<IsoDate> parse(std::string_view text) {
  const auto fields = iso_date_time::parse(text);
  if (!fields) return std::nullopt;
  return IsoDate{toWallTime(*fields), fields->offsetMinutes.has_value()};
}

std::string format(const IsoDate& date) {
  return date.utc ? time_stamp::utcIso8601(date.time) : time_stamp::localIso8601(date.time);
}

std::optional<IsoDate> optFromJson(const Json& obj, std::string_view key) {
  const auto text = json_read::optString(obj, key);
  return text ? parse(*text) : std::nullopt;
}

Json toJson(const std::optional<IsoDate>& date) { return date ? Json(format(*date)) : Json(nullptr); }

std::string toText(const std::optional<IsoDate>& date) { return date ? format(*date) : "null"; }

}  // namespace talpex::iso_date
