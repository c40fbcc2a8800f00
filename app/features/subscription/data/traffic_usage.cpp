#include "app/features/subscription/data/traffic_usage.h"

#include <algorithm>
#include <charconv>

namespace talpex {

namespace {

using Wide = __int128;

// An optional sign and decimal digits within int64; none for anything else
// (blanks, exponents, fractions, letters, out of range).
std::optional<std::int64_t> parseByteCount(std::string_view text) {
  // from_chars takes a minus but no plus; a plus before a minus stays refused.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
  return value;
}

// Counts shown are never negative (used is at least 0, a limit at least 1).

// Whole MB, halves rounded up (away from zero).
std::string renderMb(std::int64_t bytes) {
  const bool roundUp = bytes % TrafficUsage::bytesPerMb >= TrafficUsage::bytesPerMb / 2;
  return std::to_string(bytes / TrafficUsage::bytesPerMb + (roundUp ? 1 : 0));
}

// Cut to tenths of a GB; the decimal is left out for an exact number of GB.
std::string renderGb(std::int64_t bytes) {
  const auto tenths = static_cast<std::int64_t>(Wide(bytes) * 10 / TrafficUsage::bytesPerGb);
  const std::string whole = std::to_string(tenths / 10);
  if (tenths % 10 == 0 && bytes % TrafficUsage::bytesPerGb == 0) return whole;
  return whole + "." + std::to_string(tenths % 10);
}

}  // namespace

namespace traffic_usage {

std::string toString(TrafficUsageLevel level) {
  switch (level) {
    case TrafficUsageLevel::normal: return "TrafficUsageLevel.normal";
    case TrafficUsageLevel::warning: return "TrafficUsageLevel.warning";
    case TrafficUsageLevel::exhausted: return "TrafficUsageLevel.exhausted";
  }
  return "TrafficUsageLevel.normal";
}

}  // namespace traffic_usage

std::optional<TrafficUsage> TrafficUsage::fromSubscription(const Subscription& subscription) {
  const auto used = parseByteCount(subscription.usedTrafficBytes);
  const auto limit = parseByteCount(subscription.trafficLimitBytes);
  if (!used || !limit) return std::nullopt;
  TrafficUsage usage;
  usage._usedBytes = std::max<std::int64_t>(*used, 0);
  if (*limit >= 1) usage._limitBytes = *limit;
  usage._resetsDaily = subscription.resetsDaily();
  usage._resetAt = subscription.trafficResetAt;
  usage._blocked = subscription.isTrafficBlocked();
  return usage;
}

double TrafficUsage::fraction() const {
  if (!_limitBytes) return 0.0;
  if (_blocked) return 1.0;
  return std::clamp(static_cast<double>(_usedBytes) / static_cast<double>(*_limitBytes), 0.0, 1.0);
}

TrafficUsageLevel TrafficUsage::level() const {
  if (_blocked) return TrafficUsageLevel::exhausted;
  if (!_limitBytes) return TrafficUsageLevel::normal;
  if (_usedBytes >= *_limitBytes) return TrafficUsageLevel::exhausted;
  // used / limit >= 0.8, decided exactly rather than in floating point.
  if (Wide(_usedBytes) * 5 >= Wide(*_limitBytes) * 4) return TrafficUsageLevel::warning;
  return TrafficUsageLevel::normal;
}

bool TrafficUsage::_inGb() const { return _limitBytes.value_or(_usedBytes) >= bytesPerGb; }

std::string TrafficUsage::unit() const { return _inGb() ? "GB" : "MB"; }

std::string TrafficUsage::_render(std::int64_t bytes) const { return _inGb() ? renderGb(bytes) : renderMb(bytes); }

std::string TrafficUsage::usedText() const {
  const bool showLimit = _limitBytes && (_blocked || _usedBytes > *_limitBytes);
  return _render(showLimit ? *_limitBytes : _usedBytes);
}

std::optional<std::string> TrafficUsage::limitText() const {
  if (!_limitBytes) return std::nullopt;
  return _render(*_limitBytes) + " " + unit();
}

}  // namespace talpex
