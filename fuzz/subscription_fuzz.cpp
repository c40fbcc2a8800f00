// The data of a /subscription answer: JSON text, then the subscription
// reader, the traffic usage taken from it and its renderings, and the
// predicates and start rule at a fixed time. A read fails only with its
// documented TypeError or RangeError.
#include "app/core/runtime/errors.h"
#include "app/features/subscription/data/subscription.h"
#include "app/features/subscription/data/traffic_usage.h"
#include "fuzz/fuzz_support.h"

using namespace talpex;

namespace subscription_fuzz {

namespace {

// A subscription answer is a few hundred bytes.
constexpr std::size_t kMaxInput = 64 << 10;

void exercise(const Subscription& s) {
  const WallTime now{std::chrono::milliseconds(1'767'225'600'000)};
  (void)s.isActive(now);
  (void)s.isConnectionBlocked(now);
  (void)s.remainingDays(now);
  (void)s.remainingHoursWithinDay(now);
  (void)subscription::canStartVpnWithSubscription(&s, false, now);
  const auto usage = TrafficUsage::fromSubscription(s);
  if (!usage) return;
  const double fraction = usage->fraction();
  fuzz::check(fraction >= 0.0 && fraction <= 1.0, "a usage fraction within 0 to 1");
  (void)usage->level();
  fuzz::check(!usage->usedText().empty(), "a used amount is always shown");
  (void)usage->limitText();
}

}  // namespace

TALPEX_FUZZ_TARGET(subscription, data, size) {
  if (size > kMaxInput) return 0;
  Json value;
  try {
    value = json_read::parse(fuzz::text(data, size));
  } catch (const FormatError&) {
    return 0;  // not JSON
  }
  try {
    exercise(Subscription::fromJson(value));
  } catch (const TypeError&) {
  } catch (const RangeError&) {
  }
  return 0;
}

}  // namespace subscription_fuzz
