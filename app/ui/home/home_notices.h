#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/runtime/clock.h"
#include "app/features/subscription/data/subscription.h"
#include "app/l10n/locale.h"
#include "app/l10n/ui_text.h"
#include "app/ui/home/home_snapshot.h"

namespace talpex {

// The home screen's notice cards (the subscription card, the daily-quota
// card, the device-limit card) and the keys that show each blocking notice
// once for the page's life. Closing a card keeps its key, so the same notice
// does not come back by itself.
class HomeNotices {
 public:
  // The block table's row for `subscription` at `now`: a card shown once per
  // key, or an active account's keys forgotten (and the quota card hidden).
  void apply(const Subscription& subscription, WallTime now);
  // A tap on a blocked account's toggle: its notice shows again.
  void forgetShown(const Subscription& subscription);

  // A refused device check: the card names `limit` when it is 1 or more.
  void showDeviceLimit(std::optional<std::int64_t> limit);
  void dismissDeviceLimit() { _deviceLimit.reset(); }
  void dismissBlock() { _block.visible = false; }
  void dismissQuota() { _quotaVisible = false; }
  void showBlockAgain() { _block.visible = true; }

  // Any of the three cards is on screen.
  bool anyShown() const { return _deviceLimit || _block.visible || _quotaVisible; }
  const std::optional<UiText>& deviceLimit() const { return _deviceLimit; }
  const HomeSnapshot::BlockNotice& block() const { return _block; }
  bool quotaVisible() const { return _quotaVisible; }
  // The quota card's reset time of `held` in `locale` (kept until the time
  // or the locale changes); none without one.
  std::optional<std::string> quotaResetText(const Subscription* held, const Locale& locale, const std::string& zone,
                                            bool use24h);

 private:
  void _presentBlock(bool renew, std::optional<UiText> message, std::string key, std::optional<UiText> title);
  void _presentQuota(const Subscription& subscription, std::string key);

  std::optional<std::string> _shownBlockKey;
  HomeSnapshot::BlockNotice _block;
  std::optional<std::string> _shownQuotaKey;
  bool _quotaVisible = false;
  std::optional<UiText> _deviceLimit;
  struct ResetText {
    WallTime time;
    Locale locale;
    std::string text;
  };
  std::optional<ResetText> _resetText;
};

}  // namespace talpex
