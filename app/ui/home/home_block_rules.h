#pragma once

#include <optional>
#include <string>

#include "app/core/runtime/clock.h"
#include "app/features/subscription/data/subscription.h"
#include "app/l10n/ui_text.h"

namespace talpex::home_block_rules {

// What the home screen shows for a subscription, the first matching row of
// its block table winning.
struct Notice {
  enum class Kind {
    block,    // the subscription card
    quota,    // the daily-quota card
    active,   // no card; the remembered keys are forgotten
    nothing,  // no card, nothing forgotten
  };

  Kind kind = Kind::nothing;
  // block and quota: the key that shows the card once ("DISABLED", ..., a
  // reset time, "unknown_reset_cycle").
  std::string key{};
  // block: title and message, none for the card's defaults; whether
  // renewal is offered.
  std::optional<UiText> title{};
  std::optional<UiText> message{};
  bool renew = false;

  bool operator==(const Notice&) const = default;
};

Notice noticeFor(const Subscription& subscription, WallTime now);

// The daily-quota card's key: the reset time in UTC, ISO-8601, or
// "unknown_reset_cycle" without one.
std::string quotaKey(const Subscription& subscription);

}  // namespace talpex::home_block_rules
