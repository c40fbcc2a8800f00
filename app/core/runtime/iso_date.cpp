#include "app/core/runtime/iso_date.h"

#include <cstdint>
#include <ctime>

#include "app/core/runtime/time_stamp.h"

namespace talpex::iso_date {

namespace {

// A forward cursor over the text; every reader leaves it unmoved on failure.
struct Cursor {
  std::string_view s;
  std::size_t i = 0;

  bool atEnd() const { return i == s.size(); }
  bool take(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  bool isDigit() const { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }
  // Exactly n ASCII digits.
  std::optional<int> digits(std::size_t n) {
    if (s.size() - i < n) return std::nullopt;
    int v = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const char c = s[i + k];
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    i += n;
    return v;
  }
  // Two digits after an optional ':'; nothing taken when they are not there.
  std::optional<int> part() {
    const std::size_t start = i;
    take(':');
    const auto v = digits(2);
    if (!v) i = start;
    return v;
  }
};

struct Fields {
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::int64_t micros = 0;
  std::optional<int> offsetMinutes;  // set when the text named a zone
};

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool readDate(Cursor& c, Fields& f) {
  const auto year = c.digits(4);
  if (!year) return false;
  const bool dashed = c.take('-');
  const auto month = c.digits(2);
  if (!month || (dashed && !c.take('-'))) return false;
  const auto day = c.digits(2);
  if (!day) return false;
  f.year = *year;
  f.month = *month;
  f.day = *day;
  return f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= daysInMonth(f.year, f.month);
}

bool readFraction(Cursor& c, Fields& f) {
  if (!c.take('.') && !c.take(',')) return true;
  if (!c.isDigit()) return false;
  std::int64_t scale = 100000;
  while (c.isDigit()) {
    f.micros += (c.s[c.i++] - '0') * scale;
    scale /= 10;
  }
  return true;
}

bool readTime(Cursor& c, Fields& f) {
  const auto hour = c.digits(2);
  if (!hour) return false;
  f.hour = *hour;
  if (const auto minute = c.part()) {
    f.minute = *minute;
    if (const auto second = c.part()) {
      f.second = *second;
      if (!readFraction(c, f)) return false;
    }
  }
  return f.hour <= 23 && f.minute <= 59 && f.second <= 59;
}

bool readZone(Cursor& c, Fields& f) {
  c.take(' ');
  if (c.take('Z') || c.take('z')) {
    f.offsetMinutes = 0;
    return true;
  }
  const bool minus = c.take('-');
  if (!minus && !c.take('+')) return false;
  const auto hours = c.digits(2);
  if (!hours || *hours > 23) return false;
  const int minutes = c.part().value_or(0);
  if (minutes > 59) return false;
  const int total = *hours * 60 + minutes;
  f.offsetMinutes = minus ? -total : total;
  return true;
}

WallTime toWallTime(const Fields& f) {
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
  using namespace std::chrono;
  return WallTime(duration_cast<WallTime::duration>(microseconds(seconds * 1000000 + f.micros)));
}

}  // namespace

std::optional<IsoDate> parse(std::string_view text) {
  Cursor c{text};
  Fields f;
  if (!readDate(c, f)) return std::nullopt;
  if (!c.atEnd()) {
    if (!c.take('T') && !c.take(' ')) return std::nullopt;
    if (!readTime(c, f)) return std::nullopt;
    if (!c.atEnd() && !readZone(c, f)) return std::nullopt;
  }
  if (!c.atEnd()) return std::nullopt;
  return IsoDate{toWallTime(f), f.offsetMinutes.has_value()};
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
