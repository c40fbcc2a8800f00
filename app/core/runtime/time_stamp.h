#pragma once

#include <cstdint>
#include <string>

#include "app/core/runtime/clock.h"

namespace talpex::time_stamp {

// Local time in extended ISO-8601 form without a zone:
// YYYY-MM-DDTHH:MM:SS.mmm, followed by three more digits of microseconds
// only when the microsecond part is not zero.
std::string localIso8601(WallTime t);
// The same form in UTC, followed by "Z".
std::string utcIso8601(WallTime t);
// The same with exactly three digits of milliseconds, always.
std::string localMillis(WallTime t);

// Stored times are integers of milliseconds since the Unix epoch.
std::int64_t toEpochMs(WallTime t);
WallTime fromEpochMs(std::int64_t ms);

}  // namespace talpex::time_stamp
