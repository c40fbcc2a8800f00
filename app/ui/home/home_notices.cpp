/*
 * Turns the row the block rules pick for a subscription into the state of the cards, with one
 * remembered key per blocking card to tell a new notice from a repeat. A block or quota notice
 * whose key equals the remembered one changes nothing, even after its card was closed. A notice
 * therefore returns only once its key differs or was cleared, by an active account or by
 * forgetShown, which itself shows nothing until apply runs again.
 */
#include "app/ui/home/home_notices.h"

#include <utility>

#include "app/l10n/date_format.h"
#include "app/ui/home/home_block_rules.h"

namespace talpex {

void HomeNotices::apply(const Subscription& subscription, WallTime now) {
  auto notice = home_block_rules::noticeFor(subscription, now);
  using Kind = home_block_rules::Notice::Kind;
  switch (notice.kind) {
    case Kind::block:
      _presentBlock(notice.renew, std::move(notice.message), std::move(notice.key), std::move(notice.title));
      break;
    case Kind::quota: _presentQuota(subscription, std::move(notice.key)); break;
    case Kind::active:
      _shownQuotaKey.reset();
      // A block card still on screen stays until the user closes it.
      if (_quotaVisible || _shownBlockKey) {
        _quotaVisible = false;
        _shownBlockKey.reset();
      }
      break;
    case Kind::nothing: break;
  }
}

void HomeNotices::showDeviceLimit(std::optional<std::int64_t> limit) {
  const bool counted = limit && *limit >= 1;
  // A limit of 0, a negative one or none gives the text without a number.
  _deviceLimit = counted ? UiText::of("deviceLimitExceededN", {{"limit", *limit}}) : UiText::of("errorDeviceLimitReached");
}

std::optional<std::string> HomeNotices::quotaResetText(const Subscription* held, const Locale& locale,
                                                       const std::string& zone, bool use24h) {
  if (held == nullptr || !held->trafficResetAt) return std::nullopt;
  const WallTime time = held->trafficResetAt->time;
  if (!_resetText || _resetText->time != time || !(_resetText->locale == locale)) {
    _resetText = ResetText{time, locale, date_format::mediumDateTime(time, locale, zone, use24h)};
  }
  return _resetText->text;
}

void HomeNotices::forgetShown(const Subscription& subscription) {
  _shownBlockKey.reset();
  if (subscription.isDailyQuotaBlocked()) _shownQuotaKey.reset();
}

void HomeNotices::_presentBlock(bool renew, std::optional<UiText> message, std::string key,
                                std::optional<UiText> title) {
  if (_shownBlockKey == key) return;
  _shownBlockKey = std::move(key);
  // A card already on screen takes the new content.
  _block = HomeSnapshot::BlockNotice{true, std::move(title), std::move(message), renew};
}

void HomeNotices::_presentQuota(const Subscription& subscription, std::string key) {
  // Returning before the key is stored lets a notice turned away here still show on a later apply.
  if (!subscription.isDailyQuotaBlocked()) return;
  if (_shownQuotaKey == key) return;
  _shownQuotaKey = std::move(key);
  _quotaVisible = true;
}

}  // namespace talpex
