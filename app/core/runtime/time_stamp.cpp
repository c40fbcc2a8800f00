/*
 * Turns wall-clock times into ISO-8601 text and into epoch milliseconds and back. The three text
 * functions share one formatter and differ only in the zone and in whether microseconds may show.
 */
#include "app/core/runtime/time_stamp.h"

#include <ctime>

#include <fmt/format.h>

namespace talpex::time_stamp {

namespace {

// Calendar fields (local or UTC) and microseconds; `millisOnly` leaves the
// microsecond digits out.
std::string iso8601(WallTime t, bool utc, bool millisOnly = false) {
  using namespace std::chrono;
  const auto us = duration_cast<microseconds>(t.time_since_epoch()).count();
  // Floor division so that times before the epoch keep a positive fraction.
  std::int64_t secs = us / 1000000;
  std::int64_t frac = us % 1000000;
  // One microsecond before the epoch gives secs 0 and frac -1, which become -1 and 999999:
  // 23:59:59.999999 on the day before, in UTC.
  if (frac < 0) {
    frac += 1000000;
    secs -= 1;
  }
  const std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (utc) {
    gmtime_r(&tt, &tm);
  } else {
    localtime_r(&tt, &tm);
  }
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                                frac / 1000);
  // A fraction of 1500 microseconds prints as .001 and then 500; one of 1000 stays .001.
  if (!millisOnly && frac % 1000 != 0) out += fmt::format("{:03}", frac % 1000);
  if (utc) out += "Z";
  return out;
}

}  // namespace

std::string localIso8601(WallTime t) { return iso8601(t, false); }

std::string utcIso8601(WallTime t) { return iso8601(t, true); }

std::string localMillis(WallTime t) { return iso8601(t, false, true); }

std::int64_t toEpochMs(WallTime t) {
  // The cast drops what is below a millisecond, so a time that goes through fromEpochMs comes back
  // without its microseconds.
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

WallTime fromEpochMs(std::int64_t ms) {
  return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::milliseconds(ms)));
}

}  // namespace talpex::time_stamp
