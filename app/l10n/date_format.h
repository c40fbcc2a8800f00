#pragma once

#include <string>
#include <string_view>

#include "app/core/runtime/clock.h"
#include "app/l10n/locale.h"

namespace talpex::date_format {

// `time` in the zone `zone` (an IANA id such as "Europe/Berlin"; empty: the
// system's zone), written as the locale's medium date form, a blank and its
// time of day (hour and minute), on a 24-hour clock when `use24h`:
// "Mar 5, 2024 2:07 PM", "05.03.2024 14:07", "2024年3月5日 14:07".
std::string mediumDateTime(WallTime time, const Locale& locale, std::string_view zone, bool use24h);

// The hour and minute of `time` in `zone` (empty: the system's), in the
// locale's time-of-day form with the 24-hour clock forced: "08:05" in English.
std::string hourMinute24(WallTime time, const Locale& locale, std::string_view zone);

// Whether clock times in the locale named by `tag` ("de_DE", "en_US", "C";
// what SystemLocales::timeFormatTag gives) run on 24 hours: its short time
// pattern has "H". "C", "POSIX" and "" are the portable locale.
bool uses24HourClock(std::string_view tag);

}  // namespace talpex::date_format
