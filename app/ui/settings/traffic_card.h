#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/runtime/clock.h"
#include "app/features/subscription/data/subscription.h"
#include "app/l10n/locale.h"

namespace talpex {

// What the settings hub's traffic card shows, worked out from the
// subscription and the locale alone. Texts the card computes are written in
// the locale's language here; the title stays a key for the view.
struct TrafficCardView {
  enum class Kind { expired, empty, usage };
  // Where the reset text stands: beside the title, or at the right end of
  // the value row once the quota is used up.
  enum class ResetPlace { none, titleRow, valueRow };

  Kind kind = Kind::empty;
  std::string titleKey;
  bool titleRed = false;
  // The empty view after a failed read shows `fetchFailed` in place of "--".
  bool failed = false;
  std::string resetText;
  ResetPlace resetPlace = ResetPlace::none;
  std::string figure = "--";
  // "/ " and the limit, the unit alone when unlimited, empty without figures.
  std::string limitText;
  std::uint32_t valueColor = 0x222222;  // 0xRRGGBB
  std::uint32_t barColor = 0x10B981;
  std::optional<double> barFraction;  // none: no bar
  // The footer line: `footer` alone, or, with `deviceIcon`, `footer`, the
  // device glyph and `devices` ("\u00A0" + "2/5"). Empty: no footer.
  std::string footer;
  bool deviceIcon = false;
  std::string devices;
  // The whole footer, devices included, with ordinary spaces.
  std::string accessibleLabel;

  bool operator==(const TrafficCardView&) const = default;
};

namespace traffic_card {

// The card for `subscription` (null while none was read) as it shows at
// `now`; the reset time is written in `zone` (an IANA id; empty: the
// system's zone). `locale` is the application's locale in effect.
TrafficCardView build(const Subscription* subscription, bool loadFailed, const Locale& locale, WallTime now,
                      std::string_view zone);

// The plan, the remaining time and (with `withDevices`) the device usage,
// each with its spaces made non-breaking, joined by "\u00A0\u00B7 "; empty
// when there is no part.
std::string footerText(const Subscription& subscription, const Locale& locale, WallTime now, bool withDevices = true);

// `text` with every "." replaced by the locale's decimal separator (its
// language, or language and region as in zh_TW).
std::string localizeDecimal(std::string_view text, const Locale& locale);

}  // namespace traffic_card
}  // namespace talpex
