/*
 * Reads ISO 8601 text with a cursor that moves forward through date, time, fraction and zone,
 * filling one IsoDateTime on the way, and writes such values back. Each reader checks the ranges
 * of its own fields, and parse() accepts the result only if the cursor ends exactly at the end of
 * the text. The JSON helpers wrap parse() and differ in whether unreadable or missing text is an
 * error.
 */
#include "app/core/runtime/iso_date_time.h"

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "app/core/runtime/errors.h"

namespace talpex::iso_date_time {

namespace {

// A forward cursor; a reader that fails leaves the text unreadable anyway.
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
  bool digitNext() const { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }
  // Reads exactly n digits or moves nothing, so a failed read leaves the cursor where it was.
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
  // Two digits after an optional ':'; nothing taken when they are absent.
  std::optional<int> field() {
    const std::size_t start = i;
    take(':');
    auto v = digits(2);
    // Puts back a ':' that no two digits follow. In "12:" the colon is then left over, readZone()
    // refuses it and the whole text is unreadable.
    if (!v) i = start;
    return v;
  }
};

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Needs m in 1 to 12, since it indexes the table; readDate() checks the month first.
int daysInMonth(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

bool readDate(Cursor& c, IsoDateTime& v) {
  const auto year = c.digits(4);
  if (!year) return false;
  const bool dashed = c.take('-');
  const auto month = c.digits(2);
  // Dashes come both or not at all: "2024-0131" fails here, and "202401-31" fails when the day's
  // digits are read.
  if (!month || (dashed && !c.take('-'))) return false;
  const auto day = c.digits(2);
  if (!day) return false;
  v.year = *year;
  v.month = *month;
  v.day = *day;
  return v.month >= 1 && v.month <= 12 && v.day >= 1 && v.day <= daysInMonth(v.year, v.month);
}

bool readFraction(Cursor& c, IsoDateTime& v) {
  if (!c.take('.') && !c.take(',')) return true;
  if (!c.digitNext()) return false;
  int scale = 100000;
  while (c.digitNext()) {
    v.microsecond += (c.s[c.i++] - '0') * scale;
    // Reaches 0 after the sixth digit, so further digits are consumed but add nothing. ".5" gives
    // 500000 and ".1234567" gives 123456.
    scale /= 10;
  }
  return true;
}

bool readTime(Cursor& c, IsoDateTime& v) {
  const auto hour = c.digits(2);
  if (!hour) return false;
  v.hour = *hour;
  // Each field is looked for only when the one before it was there, so a fraction can follow
  // seconds but not bare hours or minutes.
  if (const auto minute = c.field()) {
    v.minute = *minute;
    if (const auto second = c.field()) {
      v.second = *second;
      if (!readFraction(c, v)) return false;
    }
  }
  // A leap second (":60") and hour 24 are out of range here and make the text unreadable.
  return v.hour <= 23 && v.minute <= 59 && v.second <= 59;
}

// Called only when text is left after the time, so from here on a missing zone mark is an error.
// "+0530" gives 330 and "-03:30" gives -210, the sign covering hours and minutes together.
bool readZone(Cursor& c, IsoDateTime& v) {
  c.take(' ');
  if (c.take('Z') || c.take('z')) {
    v.offsetMinutes = 0;
    return true;
  }
  const bool minus = c.take('-');
  if (!minus && !c.take('+')) return false;
  const auto hours = c.digits(2);
  if (!hours || *hours > 23) return false;
  const int minutes = c.field().value_or(0);
  if (minutes > 59) return false;
  const int total = *hours * 60 + minutes;
  v.offsetMinutes = minus ? -total : total;
  return true;
}

}  // namespace

std::optional<IsoDateTime> parse(std::string_view text) {
  Cursor c{text};
  IsoDateTime v;
  if (!readDate(c, v)) return std::nullopt;
  if (!c.atEnd()) {
    if (!c.take('T') && !c.take(' ')) return std::nullopt;
    if (!readTime(c, v)) return std::nullopt;
    if (!c.atEnd() && !readZone(c, v)) return std::nullopt;
  }
  if (!c.atEnd()) return std::nullopt;
  return v;
}

std::string format(const IsoDateTime& v) {
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", v.year, v.month, v.day, v.hour, v.minute,
                                v.second);
  if (v.microsecond != 0) out += fmt::format(".{:06}", v.microsecond);
  if (v.offsetMinutes) {
    const int m = *v.offsetMinutes;
    // The sign is written apart and the parts come from the absolute value: -210 becomes "-03:30",
    // with no second minus on the minutes.
    out += m == 0 ? std::string("Z") : fmt::format("{}{:02}:{:02}", m < 0 ? '-' : '+', std::abs(m) / 60, std::abs(m) % 60);
  }
  return out;
}

IsoDateTime inUtc(const IsoDateTime& v) {
  if (!v.offsetMinutes || *v.offsetMinutes == 0) return v;
  using namespace std::chrono;
  const sys_days day{year{v.year} / v.month / v.day};
  // Local time minus the offset is UTC. For 00:30 at +120 this is the day's start minus 90
  // minutes, which the floor below places on the previous day at minute 1350, so 22:30. Rounding
  // toward zero would pick the wrong day before 1970. Seconds and microseconds stay as they are
  // because offsets are whole minutes.
  const minutes at = day.time_since_epoch() + hours{v.hour} + minutes{v.minute - *v.offsetMinutes};
  const sys_days utcDay = floor<days>(sys_time<minutes>{at});
  const year_month_day ymd{utcDay};
  const minutes ofDay = at - utcDay.time_since_epoch();
  IsoDateTime out = v;
  out.year = static_cast<int>(ymd.year());
  out.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  out.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  out.hour = static_cast<int>(ofDay.count() / 60);
  out.minute = static_cast<int>(ofDay.count() % 60);
  out.offsetMinutes = 0;
  return out;
}

std::optional<IsoDateTime> optLenient(const Json& obj, std::string_view key) {
  const auto text = json_read::optString(obj, key);
  return text ? parse(*text) : std::nullopt;
}

std::optional<IsoDateTime> optStrict(const Json& obj, std::string_view key) {
  const auto text = json_read::optString(obj, key);
  if (!text) return std::nullopt;
  auto value = parse(*text);
  if (!value) throw FormatError(fmt::format("{}: invalid date format {}", key, Json(*text).dump()));
  return value;
}

IsoDateTime requireStrict(const Json& obj, std::string_view key) {
  json_read::requireString(obj, key);
  // requireString() has already thrown for an absent or null value, the only cases in which
  // optStrict() returns none.
  return *optStrict(obj, key);
}

}  // namespace talpex::iso_date_time
