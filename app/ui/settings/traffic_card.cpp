/*
 * Computes the traffic card as a value from a subscription, locale, time and zone, with no stored
 * state. build() picks one of three kinds: empty without a subscription, expired when blocked,
 * otherwise usage. The usage kind is filled in two steps, fillUsage() for title, colours, figures
 * and reset text, and fillFooter() for plan, remaining time and devices. footerText() joins the
 * footer's parts and is called a second time without devices when an icon stands in for their
 * wording.
 */
#include "app/ui/settings/traffic_card.h"

#include <array>
#include <memory>
#include <vector>

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>

#include "app/features/settings/state/locale_provider.h"
#include "app/features/subscription/data/traffic_usage.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/date_format.h"

namespace talpex::traffic_card_internal {

constexpr std::string_view kNbsp = "\u00A0";
// No-break space, middle dot, ordinary space: a line can break after the dot but not before it.
constexpr std::string_view kSeparator = "\u00A0\u00B7 ";

struct LevelColours {
  std::uint32_t value;
  std::uint32_t bar;
};

LevelColours coloursOf(TrafficUsageLevel level) {
  switch (level) {
    case TrafficUsageLevel::warning: return {0xB45309, 0xF59E0B};
    case TrafficUsageLevel::exhausted: return {0xEF4444, 0xEF4444};
    // Normal falls to the return below, which also covers a value outside the enum; without a
    // default label the compiler can warn about a new level.
    case TrafficUsageLevel::normal: break;
  }
  return {0x222222, 0x10B981};
}

// Scans once, without rereading inserted text. `from` must not be empty: it would match at every
// position and i would not advance.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, from.size()) == from) {
      out += to;
      i += from.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::unique_ptr<AppLocalizations> tableFor(const Locale& locale) {
  return app_localizations::lookupAppLocalizations(locale_provider::resolveAppLocale({locale}));
}

std::optional<std::string> planLabel(const Subscription& s, const AppLocalizations& t) {
  if (!s.package) return std::nullopt;
  if (s.package->type == "trial") return t.planTrial();
  if (s.package->type == "premium") return t.planPremium();
  if (s.package->type == "standard") return t.planStandard();
  return std::nullopt;
}

std::optional<std::string> remainingPart(const Subscription& s, const AppLocalizations& t, WallTime now) {
  // Hours take over when the day check yields them; otherwise days are shown, given an expiry
  // date.
  if (const auto hours = s.remainingHoursWithinDay(now)) return t.remainingDuration(t.hoursCount(*hours));
  const auto days = s.remainingDays(now);
  if (days && s.expireAt) return t.remainingDuration(t.daysCount(*days));
  return std::nullopt;
}

bool hasDevices(const Subscription& s) { return s.deviceCount.has_value() && s.deviceLimit.has_value(); }

// French, Spanish and Russian show the device usage as a glyph and "2/5".
bool devicesAsIcon(const Locale& locale) {
  const std::string language = locale::canonicalLanguage(locale.languageCode);
  return language == "fr" || language == "es" || language == "ru";
}

std::string resetText(const TrafficUsage& usage, const AppLocalizations& t, const Locale& locale,
                      std::string_view zone) {
  // No limit wins over a daily reset. An empty result, for a limit without a daily reset time,
  // makes fillUsage() leave the place unset.
  if (!usage.limitBytes()) return t.trafficUnlimited();
  if (usage.resetsDaily() && usage.resetAt()) {
    return t.trafficResetsAt(date_format::hourMinute24(usage.resetAt()->time, locale, zone));
  }
  return {};
}

void fillUsage(TrafficCardView& v, const Subscription& s, const AppLocalizations& t, const Locale& locale,
               std::string_view zone) {
  const auto usage = TrafficUsage::fromSubscription(s);
  // Without usage figures the card still gets a title and the normal colours, then returns below
  // with the rest at defaults.
  const auto level = usage ? usage->level() : TrafficUsageLevel::normal;
  const bool exhausted = level == TrafficUsageLevel::exhausted;
  if (exhausted) {
    v.titleKey = s.resetsDaily() ? "dailyQuotaTitle" : "trafficLimitTitle";
  } else {
    v.titleKey = s.resetsDaily() ? "todayTrafficTitle" : "trafficLabel";
  }
  v.titleRed = exhausted;
  const auto colours = coloursOf(level);
  v.valueColor = colours.value;
  v.barColor = colours.bar;
  if (!usage) return;
  v.resetText = resetText(*usage, t, locale, zone);
  if (!v.resetText.empty()) {
    v.resetPlace = exhausted ? TrafficCardView::ResetPlace::valueRow : TrafficCardView::ResetPlace::titleRow;
  }
  v.figure = traffic_card::localizeDecimal(usage->usedText(), locale);
  if (const auto limit = usage->limitText()) {
    v.limitText = "/ " + traffic_card::localizeDecimal(*limit, locale);
    v.barFraction = usage->fraction();
  } else {
    // Without a limit there is no share to draw, so the unit follows the figure and barFraction
    // keeps its default.
    v.limitText = usage->unit();
  }
}

void fillFooter(TrafficCardView& v, const Subscription& s, const Locale& locale, WallTime now) {
  const std::string full = traffic_card::footerText(s, locale, now, true);
  // The label spells out the devices even where the visible footer uses the icon, with ordinary
  // spaces.
  v.accessibleLabel = replaceAll(full, kNbsp, " ");
  if (devicesAsIcon(locale) && hasDevices(s)) {
    const std::string lead = traffic_card::footerText(s, locale, now, false);
    // With the lead "Premium" the row reads Premium, dot, icon, 2/5; an empty lead leaves no stray
    // dot.
    v.footer = lead.empty() ? std::string() : lead + std::string(kNbsp) + "\u00B7 ";
    v.deviceIcon = true;
    v.devices = std::string(kNbsp) + std::to_string(*s.deviceCount) + "/" + std::to_string(*s.deviceLimit);
    return;
  }
  v.footer = full;
}

}  // namespace talpex::traffic_card_internal

namespace talpex::traffic_card {

TrafficCardView build(const Subscription* subscription, bool loadFailed, const Locale& locale, WallTime now,
                      std::string_view zone) {
  using namespace traffic_card_internal;
  TrafficCardView v;
  // A load failure counts only here; with a subscription held, the card keeps showing it.
  if (subscription == nullptr) {
    v.kind = TrafficCardView::Kind::empty;
    v.titleKey = "todayTrafficTitle";
    v.failed = loadFailed;
    return v;
  }
  if (subscription->isBlockedAsExpired(now)) {
    v.kind = TrafficCardView::Kind::expired;
    v.titleKey = "subscriptionExpired";
    v.titleRed = true;
    v.figure.clear();
    return v;
  }
  v.kind = TrafficCardView::Kind::usage;
  const auto table = tableFor(locale);
  fillUsage(v, *subscription, *table, locale, zone);
  fillFooter(v, *subscription, locale, now);
  return v;
}

std::string footerText(const Subscription& subscription, const Locale& locale, WallTime now, bool withDevices) {
  using namespace traffic_card_internal;
  const auto table = tableFor(locale);
  std::vector<std::string> parts;
  if (auto plan = planLabel(subscription, *table)) parts.push_back(std::move(*plan));
  if (auto left = remainingPart(subscription, *table, now)) parts.push_back(std::move(*left));
  if (withDevices && hasDevices(subscription)) {
    parts.push_back(
        table->devicesUsage(std::to_string(*subscription.deviceCount), std::to_string(*subscription.deviceLimit)));
  }
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += kSeparator;
    // Spaces inside a part become no-break, so "3 days left" stays together and line breaks fall
    // between parts.
    out += replaceAll(part, " ", kNbsp);
  }
  return out;
}

std::string localizeDecimal(std::string_view text, const Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale where(locale.languageCode.c_str(),
                          locale.countryCode.empty() ? nullptr : locale.countryCode.c_str());
  const icu::DecimalFormatSymbols symbols(where, status);
  // ICU reports a fallback to default data as a warning, not a failure, so it passes here; a real
  // failure leaves the text unchanged.
  if (U_FAILURE(status)) return std::string(text);
  std::string separator;
  symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol).toUTF8String(separator);
  if (separator.empty() || separator == ".") return std::string(text);
  // Each dot is replaced, so the text must hold no grouping dots: 1.5 becomes 1,5 for German.
  return traffic_card_internal::replaceAll(text, ".", separator);
}

}  // namespace talpex::traffic_card
