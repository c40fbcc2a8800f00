#include "app/core/api/edge/edge_stamp.h"

namespace talpex::edge_stamp {

// Stored values may be anything a damaged file holds: compute the age wide
// so that no difference overflows.
bool isWithin(std::int64_t stampMs, std::int64_t nowMs, std::int64_t maxAgeMs) {
  if (stampMs > nowMs) return false;
  return static_cast<__int128>(nowMs) - stampMs <= maxAgeMs;
}

bool isBelow(std::int64_t stampMs, std::int64_t nowMs, std::int64_t maxAgeMs) {
  if (stampMs > nowMs) return false;
  return static_cast<__int128>(nowMs) - stampMs < maxAgeMs;
}

}  // namespace talpex::edge_stamp
