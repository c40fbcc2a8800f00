#pragma once

#include <cstdint>

// Ages of stored wall-clock stamps (epoch ms). A stamp later than now means
// the clock was stepped back after it was written; its age is unknown, so it
// never counts as recent (otherwise a step back of days would keep a stale
// record "fresh" for days).
namespace talpex::edge_stamp {

// True when stampMs lies at most maxAgeMs before nowMs (and not after it).
bool isWithin(std::int64_t stampMs, std::int64_t nowMs, std::int64_t maxAgeMs);
// True when stampMs lies less than maxAgeMs before nowMs (and not after it).
bool isBelow(std::int64_t stampMs, std::int64_t nowMs, std::int64_t maxAgeMs);

}  // namespace talpex::edge_stamp
