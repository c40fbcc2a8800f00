#pragma once

#include <optional>

#include "app/features/subscription/state/subscription_watch.h"

namespace talpex {

// What tests reach inside SubscriptionWatch: its retry ladder and its poll.
struct SubscriptionWatchPeer {
  static int retryCount(const SubscriptionWatch& watch) { return watch._retryCount; }
  static bool retryArmed(const SubscriptionWatch& watch) { return watch._retryTimer.armed(); }
  static std::optional<Duration> pollInterval(const SubscriptionWatch& watch) { return watch._pollInterval; }
};

}  // namespace talpex
