/*
 * Turns a subscription and a moment into one notice by testing conditions in a fixed order and
 * returning at the first that holds. Disabled comes before expired, then daily quota, then the
 * traffic limit, so a disabled and expired account gets "DISABLED".
 */
#include "app/ui/home/home_block_rules.h"

#include "app/core/runtime/iso_date.h"

namespace talpex::home_block_rules {
namespace {

Notice block(std::string key, std::optional<UiText> title, std::optional<UiText> message, bool renew) {
  return Notice{Notice::Kind::block, std::move(key), std::move(title), std::move(message), renew};
}

bool isTrial(const Subscription& s) { return s.package && s.package->isTrial; }

}  // namespace

Notice noticeFor(const Subscription& s, WallTime now) {
  if (s.isDisabled()) {
    return block("DISABLED", UiText::of("accountDisabledTitle"), UiText::of("accountDisabledMessage"), false);
  }
  if (s.isBlockedAsExpired(now)) {
    if (isTrial(s)) return block("EXPIRED_TRIAL", UiText::of("trialEndedTitle"), UiText::of("trialEndedMessage"), true);
    return block("EXPIRED", std::nullopt, std::nullopt, true);
  }
  if (s.isDailyQuotaBlocked()) return Notice{Notice::Kind::quota, quotaKey(s)};
  if (s.isTrafficLimited()) {
    // Both cases pass the outer test; only the trial offers renewal.
    if (s.isTrialTrafficLimited()) {
      return block("TRAFFIC_LIMIT_TRIAL", UiText::of("trialTrafficUsedUpTitle"),
                   UiText::of("trialTrafficUsedUpMessage"), true);
    }
    return block("TRAFFIC_LIMIT", UiText::of("trafficLimitTitle"), UiText::of("trafficLimitMessage"), false);
  }
  // Tested last, so `active` is returned only when no block applies.
  if (s.isActive(now)) return Notice{Notice::Kind::active};
  return Notice{};
}

// A different reset time gives a different key, so the next cycle's card is not taken for one
// already shown.
std::string quotaKey(const Subscription& s) {
  if (!s.trafficResetAt) return "unknown_reset_cycle";
  return iso_date::format(IsoDate{s.trafficResetAt->time, true});
}

}  // namespace talpex::home_block_rules
