#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/runtime/clock.h"
#include "app/core/runtime/iso_date.h"
#include "app/core/runtime/json_read.h"
#include "app/features/subscription/data/subscription_package.h"

namespace talpex {

// The account's plan, expiry, block state, quota and device counts, as the
// backend's subscription answer reports them. A plain record, read once.
// The byte counts stay texts here; TrafficUsage turns them into numbers.
struct Subscription {
  std::string trafficLimitBytes = "0";
  std::string usedTrafficBytes = "0";
  std::optional<IsoDate> expireAt;
  std::string status = "UNKNOWN";
  bool dailyQuotaExceeded = false;
  std::optional<IsoDate> trafficResetAt;
  std::optional<std::string> blockReason;
  std::string trafficLimitStrategy = "NO_RESET";
  std::optional<std::int64_t> deviceLimit;
  std::optional<std::int64_t> deviceCount;
  std::optional<std::int64_t> daysRemaining;
  std::optional<std::int64_t> hoursRemaining;
  std::optional<SubscriptionPackage> package;
  std::optional<std::string> subscriptionSource;
  std::optional<std::string> storeProductId;
  // The backend's remote-control block when it is a JSON object, for the
  // coordinator, which reads it.
  std::optional<Json> control;

  // Reads the answer's data. Texts taken in their text form accept any JSON
  // value (a non-text gives its compact JSON); a value of the wrong type
  // where a type is required fails the whole read with TypeError (a whole
  // number beyond int64 with RangeError).
  static Subscription fromJson(const Json& json);

  // Status and strategy compare case-insensitively, the block reason exactly.
  bool isExpired(WallTime now) const;
  bool isActive(WallTime now) const;
  bool isDisabled() const;
  bool isTrafficLimited() const;
  bool isTrialTrafficLimited() const;
  bool isDailyQuotaBlocked() const;
  bool isBlockedAsExpired(WallTime now) const;
  bool isTrafficBlocked() const;
  bool isConnectionBlocked(WallTime now) const;
  bool resetsDaily() const;
  // `daysRemaining`, else whole days to `expireAt` cut toward zero (36 h
  // past gives -1), else none.
  std::optional<std::int64_t> remainingDays(WallTime now) const;
  // The hours left (`hoursRemaining`, else whole hours to `expireAt`
  // rounded up) when they are 1 to 24; none when not expiring within a day.
  std::optional<std::int64_t> remainingHoursWithinDay(WallTime now) const;
};

namespace subscription {

// Whether a tunnel may start: never after a failed load or without a
// subscription, else when the subscription blocks no connection.
bool canStartVpnWithSubscription(const Subscription* subscription, bool lastLoadFailed, WallTime now);

}  // namespace subscription
}  // namespace talpex
