#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/runtime/clock.h"
#include "app/features/subscription/data/subscription.h"
#include "app/l10n/locale.h"
#include "app/l10n/ui_text.h"

namespace talpex::home_view {

// A rate as the traffic card shows it.
struct Rate {
  std::string number;
  std::string unit;

  bool operator==(const Rate&) const = default;
};

// Bytes per second: below 1,024 the whole number in "B/s"; below 1,048,576
// the KiB with one decimal in "KB/s"; else the MiB with one decimal in "MB/s".
Rate formatRate(std::int64_t bytesPerSecond);

// How many samples the chart holds, and the height of its scale in MiB/s.
constexpr std::size_t kChartSamples = 20;
constexpr double kChartTop = 60.0;

// The chart's sample for a download rate: MiB per second, a rate between 0
// and 0.1 MiB/s lifted to d x 5 + 0.1 so that light traffic shows.
double chartSample(std::int64_t downloadBytesPerSecond);

struct Point {
  double x = 0;
  double y = 0;

  bool operator==(const Point&) const = default;
};

// Where the samples lie in a box `width` x `height`: evenly spaced from the
// left edge to the right one (a single sample at the left edge), each at
// its share of the 0..60 scale from the bottom, clamped to the box.
std::vector<Point> chartPoints(const std::vector<double>& samples, double width, double height);

// The footer's remaining time. Without a subscription: `fetchFailed` when
// the read failed, else "..." while it loads.
UiText remainingText(const Subscription* subscription, bool readFailed, WallTime now);

// "vless" as "VLESS" and the other known protocols by their names, "auto"
// as the text `protocolAuto`, anything else as it stands.
UiText protocolDisplayName(std::string_view value);

// The flag a node shows: its country code in upper case, "UN" without one.
std::string flagOf(const std::optional<std::string>& countryCode);

// The node selector's four faces.
enum class SelectorState {
  error,    // the node list failed and none is held
  loading,  // no node list and no current node yet
  select,   // nodes but none chosen
  node,     // a current node
};
SelectorState selectorState(bool hasError, bool hasNodes, bool hasCurrentNode);

// The protocol chip's looks, the first that applies.
enum class ChipLook {
  compatMode,   // on and degraded (the desktop proxy carries the traffic)
  backupRoute,  // on and through the CDN
  tempAuto,     // on and temporarily on automatic choice
  on,
  off,
};
ChipLook chipLook(bool on, bool degraded, bool viaCdn, bool tempAuto);

// The chip's text and tooltip for its look, the stored protocol preference
// and the locale in effect (the automatic choice's tooltip names the protocol).
struct ChipTexts {
  UiText text{};
  std::optional<UiText> tooltip{};
};
ChipTexts chipTexts(ChipLook look, std::string_view storedProtocol, const Locale& locale);

struct MenuEntry {
  std::string value;
  bool enabled = false;
  bool selected = false;

  bool operator==(const MenuEntry&) const = default;
};

// "auto", then the core's lockable protocols. An entry is enabled when it
// is "auto" or among `available` (the current node's family; none without
// a current node); the selected one equals the stored preference.
std::vector<MenuEntry> protocolMenu(std::string_view stored, const std::vector<std::string>& lockable,
                                    const std::optional<std::vector<std::string>>& available);

}  // namespace talpex::home_view
