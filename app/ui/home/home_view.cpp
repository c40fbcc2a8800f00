/*
 * Pure functions that turn rates, subscription times, node data and tunnel flags into the texts,
 * points and states the home screen draws. They keep nothing between calls, and the current time
 * and the locale come in as arguments, so equal inputs give equal results. Where several
 * conditions can hold at once, the order of the tests decides which one shows.
 */
#include "app/ui/home/home_view.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include <fmt/format.h>

#include "app/l10n/app_localizations.h"

namespace talpex::home_view {

Rate formatRate(std::int64_t r) {
  constexpr std::int64_t kKib = 1024;
  constexpr std::int64_t kMib = 1024 * 1024;
  if (r < kKib) return {std::to_string(r), "B/s"};
  // 1,536 bytes per second becomes 1536 / 1024 = "1.5" with "KB/s".
  if (r < kMib) return {fmt::format("{:.1f}", static_cast<double>(r) / kKib), "KB/s"};
  return {fmt::format("{:.1f}", static_cast<double>(r) / kMib), "MB/s"};
}

double chartSample(std::int64_t download) {
  const double d = static_cast<double>(download) / (1024.0 * 1024.0);
  // At 0.05 MiB/s the sample is 0.05 x 5 + 0.1 = 0.35; zero is left out of the lift, so an idle
  // line stays on the bottom edge.
  if (d > 0 && d < 0.1) return d * 5 + 0.1;
  return d;
}

std::vector<Point> chartPoints(const std::vector<double>& samples, double width, double height) {
  std::vector<Point> out;
  if (samples.empty()) return out;
  out.reserve(samples.size());
  // One sample has no neighbour to space it from: it sits at the left edge.
  const double step = samples.size() > 1 ? width / static_cast<double>(samples.size() - 1) : 0.0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double v = std::clamp(samples[i], 0.0, kChartTop);
    // The y axis grows downwards, hence the subtraction: in a box 100 high, a sample of 15 lies at
    // 100 - 15 / 60 x 100 = 75, and one of 80 is clamped to 60 and lies at 0.
    out.push_back(Point{static_cast<double>(i) * step, height - v / kChartTop * height});
  }
  return out;
}

UiText remainingText(const Subscription* s, bool readFailed, WallTime now) {
  if (s == nullptr) return readFailed ? UiText::of("fetchFailed") : UiText::verbatim("...");
  if (s->isExpired(now)) return UiText::of("expired");
  if (!s->expireAt) return UiText::of("permanent");
  // Hours are asked for before days, so a subscription in its last day shows them whenever they
  // are given; "expiresToday" is left for a day count of 0 without hours.
  if (const auto hours = s->remainingHoursWithinDay(now)) return UiText::of("hoursCount", {{"count", *hours}});
  if (const auto days = s->remainingDays(now)) {
    if (*days > 0) return UiText::of("daysCount", {{"count", *days}});
    if (*days == 0) return UiText::of("expiresToday");
    return UiText::of("expired");
  }
  return UiText::of("permanent");
}

UiText protocolDisplayName(std::string_view value) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kNames = {{
      {"vless", "VLESS"},
      {"shadowtls", "ShadowTLS"},
      {"hysteria2", "Hysteria2"},
      {"anytls", "AnyTLS"},
  }};
  if (value == "auto") return UiText::of("protocolAuto");
  for (const auto& [protocol, name] : kNames) {
    if (protocol == value) return UiText::verbatim(std::string(name));
  }
  return UiText::verbatim(std::string(value));
}

SelectorState selectorState(bool hasError, bool hasNodes, bool hasCurrentNode) {
  // An error shows only while no nodes are held; with nodes in hand a failed refresh leaves the
  // selector usable.
  if (hasError && !hasNodes) return SelectorState::error;
  if (!hasNodes && !hasCurrentNode) return SelectorState::loading;
  if (!hasCurrentNode) return SelectorState::select;
  return SelectorState::node;
}

std::string flagOf(const std::optional<std::string>& countryCode) {
  if (!countryCode || countryCode->empty()) return "UN";
  std::string out = *countryCode;
  // The lambda takes unsigned char because std::toupper is undefined for negative values other
  // than EOF, which a plain char can hold.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

ChipTexts chipTexts(ChipLook look, std::string_view storedProtocol, const Locale& locale) {
  const UiText name = protocolDisplayName(storedProtocol);
  switch (look) {
    case ChipLook::compatMode: return {UiText::of("compatMode"), UiText::of("compatModeDesc")};
    case ChipLook::backupRoute: return {UiText::of("backupRoute"), UiText::of("backupRouteDesc")};
    case ChipLook::tempAuto: {
      // The tooltip names the chosen protocol in the locale in effect.
      const auto table = app_localizations::lookupAppLocalizations(locale);
      // The protocol's name is resolved to a string here to fill the placeholder, so the tooltip
      // stays in this locale and has to be built again when the locale changes.
      return {UiText::of("protocolAuto"), UiText::of("tempAutoDesc", {{"protocol", ui_text::resolve(name, *table)}})};
    }
    case ChipLook::on:
    case ChipLook::off: break;
  }
  return {name, std::nullopt};
}

ChipLook chipLook(bool on, bool degraded, bool viaCdn, bool tempAuto) {
  if (!on) return ChipLook::off;
  // Several flags can be set together: a degraded tunnel that also runs through the CDN shows
  // compatMode.
  if (degraded) return ChipLook::compatMode;
  if (viaCdn) return ChipLook::backupRoute;
  if (tempAuto) return ChipLook::tempAuto;
  return ChipLook::on;
}

std::vector<MenuEntry> protocolMenu(std::string_view stored, const std::vector<std::string>& lockable,
                                    const std::optional<std::vector<std::string>>& available) {
  std::vector<std::string> values{"auto"};
  values.insert(values.end(), lockable.begin(), lockable.end());
  std::vector<MenuEntry> out;
  out.reserve(values.size());
  for (auto& value : values) {
    const bool offered =
        value == "auto" || (available && std::find(available->begin(), available->end(), value) != available->end());
    // Compared before the move below empties `value`; a stored preference that is not in the list
    // leaves no entry selected.
    const bool selected = value == stored;
    out.push_back(MenuEntry{std::move(value), offered, selected});
  }
  return out;
}

}  // namespace talpex::home_view
