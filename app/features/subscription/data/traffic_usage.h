#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/runtime/iso_date.h"
#include "app/features/subscription/data/subscription.h"

namespace talpex {

enum class TrafficUsageLevel { normal, warning, exhausted };

// The traffic quota as the screens show it: how full, how alarming, and the
// used and limit amounts in one unit.
class TrafficUsage {
 public:
  static constexpr std::int64_t bytesPerMb = 1'048'576;
  static constexpr std::int64_t bytesPerGb = 1'073'741'824;

  // None when a byte count is not an optional sign and decimal digits
  // within int64. A limit below 1 is unlimited; a negative used count is 0.
  static std::optional<TrafficUsage> fromSubscription(const Subscription& subscription);

  std::int64_t usedBytes() const { return _usedBytes; }
  const std::optional<std::int64_t>& limitBytes() const { return _limitBytes; }
  bool resetsDaily() const { return _resetsDaily; }
  const std::optional<IsoDate>& resetAt() const { return _resetAt; }
  bool blocked() const { return _blocked; }

  // 0 when unlimited, 1 when blocked, else used / limit within 0 to 1.
  double fraction() const;
  TrafficUsageLevel level() const;
  // "MB" below 1 GB of the limit (or, unlimited, of the used count), else "GB".
  std::string unit() const;
  // The used amount without unit; the limit stands in once it is exceeded
  // or the traffic is blocked.
  std::string usedText() const;
  // The limit, a blank and the unit; none when unlimited.
  std::optional<std::string> limitText() const;

 private:
  TrafficUsage() = default;
  std::string _render(std::int64_t bytes) const;
  bool _inGb() const;

  std::int64_t _usedBytes = 0;
  std::optional<std::int64_t> _limitBytes;
  bool _resetsDaily = false;
  std::optional<IsoDate> _resetAt;
  bool _blocked = false;
};

namespace traffic_usage {

// "TrafficUsageLevel." followed by the level's name.
std::string toString(TrafficUsageLevel level);

}  // namespace traffic_usage
}  // namespace talpex
