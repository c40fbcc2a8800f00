#include "app/features/subscription/data/subscription.h"

#include <chrono>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/utf_text.h"

namespace talpex {

namespace {

constexpr std::int64_t secondsPerHour = 3600;
constexpr std::int64_t secondsPerDay = 24 * secondsPerHour;

// The text of any value: a text as it is, anything else its compact JSON.
std::optional<std::string> optTextForm(const Json& json, std::string_view key) {
  const Json* value = json_read::find(json, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  return value->dump();
}

// Whole seconds from `now` to `then`, cut toward zero. The difference is
// taken in the clock's own ticks, wide enough for the clock's whole range,
// and only then divided: cutting each point first is one second off when
// their fractions differ.
std::int64_t secondsUntil(WallTime now, WallTime then) {
  using Ticks = WallTime::duration;
  const __int128 ticks = static_cast<__int128>(then.time_since_epoch().count()) - now.time_since_epoch().count();
  constexpr __int128 perSecond = std::chrono::duration_cast<Ticks>(std::chrono::seconds(1)).count();
  return static_cast<std::int64_t>(ticks / perSecond);
}

bool equalsIgnoringCase(const std::string& value, std::string_view upper) {
  return utf_text::asciiLower(value) == utf_text::asciiLower(upper);
}

bool blockReasonIs(const Subscription& s, std::string_view reason) { return s.blockReason == reason; }

}  // namespace

Subscription Subscription::fromJson(const Json& json) {
  if (!json.is_object()) throw TypeError("subscription is " + json_read::typeName(json) + ", not an object");
  Subscription s;
  s.trafficLimitBytes = optTextForm(json, "trafficLimitBytes").value_or(s.trafficLimitBytes);
  s.usedTrafficBytes = optTextForm(json, "usedTrafficBytes").value_or(s.usedTrafficBytes);
  s.expireAt = iso_date::optFromJson(json, "expireAt");
  s.status = json_read::optString(json, "status").value_or(s.status);
  const Json* quota = json_read::find(json, "dailyQuotaExceeded");
  s.dailyQuotaExceeded = quota != nullptr && quota->is_boolean() && quota->get<bool>();
  if (auto reset = optTextForm(json, "trafficResetAt")) s.trafficResetAt = iso_date::parse(*reset);
  s.blockReason = optTextForm(json, "blockReason");
  s.trafficLimitStrategy = optTextForm(json, "trafficLimitStrategy").value_or(s.trafficLimitStrategy);
  s.deviceLimit = json_read::optInt(json, "deviceLimit");
  s.deviceCount = json_read::optTruncatedInt(json, "deviceCount");
  s.daysRemaining = json_read::optInt(json, "daysRemaining");
  s.hoursRemaining = json_read::optTruncatedInt(json, "hoursRemaining");
  if (const Json* package = json_read::optObject(json, "package")) s.package = SubscriptionPackage::fromJson(*package);
  s.subscriptionSource = optTextForm(json, "subscriptionSource");
  s.storeProductId = optTextForm(json, "storeProductId");
  // Checked, not kept; "pendingStoreProductId" is taken in its text form,
  // which any value has, so it needs no reading at all.
  (void)json_read::optBool(json, "autoRenewEnabled");
  if (const Json* control = json_read::find(json, "control"); control != nullptr && control->is_object()) {
    s.control = *control;
  }
  return s;
}

bool Subscription::isExpired(WallTime now) const {
  return equalsIgnoringCase(status, "EXPIRED") || (expireAt && expireAt->time < now);
}

bool Subscription::isActive(WallTime now) const { return equalsIgnoringCase(status, "ACTIVE") && !isExpired(now); }

bool Subscription::isDisabled() const { return blockReasonIs(*this, "DISABLED"); }

bool Subscription::isTrafficLimited() const { return blockReasonIs(*this, "TRAFFIC_LIMIT"); }

bool Subscription::isTrialTrafficLimited() const { return isTrafficLimited() && package && package->isTrial; }

bool Subscription::isDailyQuotaBlocked() const { return dailyQuotaExceeded && blockReasonIs(*this, "DAILY_QUOTA"); }

bool Subscription::isBlockedAsExpired(WallTime now) const { return blockReasonIs(*this, "EXPIRED") || isExpired(now); }

bool Subscription::isTrafficBlocked() const { return isDailyQuotaBlocked() || isTrafficLimited(); }

bool Subscription::isConnectionBlocked(WallTime now) const {
  return isDisabled() || isBlockedAsExpired(now) || isTrafficBlocked();
}

bool Subscription::resetsDaily() const { return equalsIgnoringCase(trafficLimitStrategy, "DAY"); }

std::optional<std::int64_t> Subscription::remainingDays(WallTime now) const {
  if (daysRemaining) return daysRemaining;
  if (!expireAt) return std::nullopt;
  return secondsUntil(now, expireAt->time) / secondsPerDay;
}

std::optional<std::int64_t> Subscription::remainingHoursWithinDay(WallTime now) const {
  if (!expireAt || isExpired(now)) return std::nullopt;
  // Not expired: the expiry is now or later, so the seconds are not negative.
  const std::int64_t hours =
      hoursRemaining ? *hoursRemaining : (secondsUntil(now, expireAt->time) + secondsPerHour - 1) / secondsPerHour;
  if (hours < 1 || hours > 24) return std::nullopt;
  return hours;
}

namespace subscription {

bool canStartVpnWithSubscription(const Subscription* subscription, bool lastLoadFailed, WallTime now) {
  if (lastLoadFailed || subscription == nullptr) return false;
  return !subscription->isConnectionBlocked(now);
}

}  // namespace subscription
}  // namespace talpex
