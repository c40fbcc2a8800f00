// What the home screen shows, as free routines: rates, chart samples and
// points, the remaining time, protocol names, the selector's and the chip's
// faces and the protocol menu.
#include "app/ui/home/home_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace home_view_test {

using namespace talpex;
using namespace talpex::home_view;
using namespace std::chrono_literals;

namespace {

// Tables of inputs and expected results run through the home screen's free routines, with no page,
// backend or running clock behind them. Many rows sit right on either side of a threshold, or set
// several conditions at once to pin which one wins. Expiry dates are built as offsets from this
// fixed moment, which is also passed in as the current time, so the results do not depend on when
// the tests run. A failing row prints its inputs or its description.
const WallTime kNow{std::chrono::seconds(1'700'000'000)};

IsoDate at(WallTime time) { return IsoDate{time, true}; }

}  // namespace

TEST(HomeView, RatesInBytesKibAndMibPerSecond) {
  struct Case {
    std::int64_t rate;
    Rate shown;
  };
  // The unit is chosen from the byte count, before rounding: 1,048,575 is below 1,048,576, so it
  // stays in KB/s although it rounds to 1024.0. Bytes are whole numbers, the larger units have one
  // decimal: 10,486 / 1024 = 10.24 gives 10.2.
  const std::vector<Case> cases = {
      {0, {"0", "B/s"}},
      {1023, {"1023", "B/s"}},
      {1024, {"1.0", "KB/s"}},
      {1536, {"1.5", "KB/s"}},
      {10'486, {"10.2", "KB/s"}},
      // Just under a MiB: the KiB with one decimal, rounded.
      {1'048'575, {"1024.0", "KB/s"}},
      {1'048'576, {"1.0", "MB/s"}},
      {157'286'400, {"150.0", "MB/s"}},
  };
  for (const auto& c : cases) EXPECT_EQ(formatRate(c.rate), c.shown) << c.rate;
}

TEST(HomeView, ChartSamplesLiftLightTrafficAndKeepZero) {
  struct Case {
    std::int64_t rate;
    double sample;
  };
  // The limit of 0.1 MiB/s is 104,857.6 bytes, so 104,857 is the last rate to be lifted and
  // 104,858 the first to be left alone. Zero is a case of its own, since the lifting formula would
  // give it 0.1 and an idle line would float above the edge.
  const std::vector<Case> cases = {
      {0, 0.0},
      // About 0.01 MiB/s is drawn at about 0.15, not at 0.01.
      {10'486, 10'486.0 / 1048576 * 5 + 0.1},
      {104'857, 104'857.0 / 1048576 * 5 + 0.1},
      // 0.1 MiB/s and above as they are.
      {104'858, 104'858.0 / 1048576},
      {1'048'576, 1.0},
      {100 * 1'048'576, 100.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(chartSample(c.rate), c.sample) << c.rate;
  // 10,486 bytes are about 0.01 MiB, and 0.01 * 5 + 0.1 = 0.15.
  EXPECT_NEAR(chartSample(10'486), 0.15, 0.001);
}

TEST(HomeView, ChartPointsSpanTheBoxOnTheZeroToSixtyScale) {
  // Zero on the bottom edge, 30 in the middle, 60 and more on the top edge,
  // below zero clamped to the bottom.
  const std::vector<double> samples = {0, 30, 60, 100, -5};
  const auto points = chartPoints(samples, 200, 32);
  ASSERT_EQ(points.size(), 5u);
  // Five samples leave four steps of 200 / 4 = 50 across. The y axis points down, so a value v
  // lands at 32 - v / 60 * 32: 30 gives 16.
  const std::vector<Point> expected = {{0, 32}, {50, 16}, {100, 0}, {150, 0}, {200, 32}};
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_DOUBLE_EQ(points[i].x, expected[i].x) << i;
    EXPECT_DOUBLE_EQ(points[i].y, expected[i].y) << i;
  }
  // The lifted light sample sits just above the bottom edge.
  const auto light = chartPoints({chartSample(10'486), 0}, 100, 60);
  // The box is 60 high, the same as the scale, so one unit of the sample is one unit of height.
  EXPECT_NEAR(light[0].y, 60 - 0.15, 0.001);
}

TEST(HomeView, ChartPointsWithoutSamplesOrWithOne) {
  EXPECT_TRUE(chartPoints({}, 200, 32).empty());
  // A single sample has no step to divide by: it sits at the left edge.
  const auto one = chartPoints({30}, 200, 32);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (Point{0, 16}));
  // Dividing the width by zero steps and multiplying by index 0 would give NaN, which could not be
  // drawn.
  EXPECT_FALSE(std::isnan(one[0].x));
  // Twenty samples, the first at the left edge and the last at the right.
  const auto twenty = chartPoints(std::vector<double>(kChartSamples, 0.0), 238, 32);
  ASSERT_EQ(twenty.size(), kChartSamples);
  // Twenty samples make 19 steps, so the last point is at 19 * (238 / 19), the full width.
  // Dividing by 20 would leave a gap at the right.
  EXPECT_DOUBLE_EQ(twenty.front().x, 0);
  EXPECT_DOUBLE_EQ(twenty.back().x, 238);
}

TEST(HomeView, RemainingTimeInTheFootersOrder) {
  // Starts from an active subscription with no dates or counts, so each row sets only the fields
  // its rule looks at.
  auto sub = [](auto change) {
    Subscription s;
    s.status = "ACTIVE";
    change(s);
    return s;
  };
  struct Case {
    const char* what;
    Subscription subscription;
    UiText text;
  };
  // Expired by status or date comes first, then no expiry date, then the hours and last the days.
  // Counts sent by the backend win over those worked out from the date, which are whole days: 3
  // days and 1 hour give 3.
  const std::vector<Case> cases = {
      {"expired by status", sub([](Subscription& s) { s.status = "EXPIRED"; }), UiText::of("expired")},
      {"expired by date", sub([](Subscription& s) { s.expireAt = at(kNow - 1h); }), UiText::of("expired")},
      {"no expiry", sub([](Subscription&) {}), UiText::of("permanent")},
      {"5 hours left", sub([](Subscription& s) { s.expireAt = at(kNow + 5h); }),
       UiText::of("hoursCount", {{"count", 5}})},
      {"the backend's hours win", sub([](Subscription& s) {
         // The date alone would give 20 hours.
         s.expireAt = at(kNow + 20h);
         s.hoursRemaining = 3;
       }),
       UiText::of("hoursCount", {{"count", 3}})},
      {"30 hours and 0 days", sub([](Subscription& s) {
         s.expireAt = at(kNow + 30h);
         // 30 hours are too many for the hours text, so the days decide. The backend's 0 means
         // today, though the date alone would give one whole day.
         s.hoursRemaining = 30;
         s.daysRemaining = 0;
       }),
       UiText::of("expiresToday")},
      {"12 days", sub([](Subscription& s) {
         s.expireAt = at(kNow + 12 * 24h + 3h);
         s.daysRemaining = 12;
       }),
       UiText::of("daysCount", {{"count", 12}})},
      {"days from the date", sub([](Subscription& s) { s.expireAt = at(kNow + 3 * 24h + 1h); }),
       UiText::of("daysCount", {{"count", 3}})},
      {"negative days", sub([](Subscription& s) {
         // The date is still two days ahead, but a negative day count is enough to count as
         // expired.
         s.expireAt = at(kNow + 48h);
         s.daysRemaining = -1;
       }),
       UiText::of("expired")},
  };
  for (const auto& c : cases) EXPECT_EQ(remainingText(&c.subscription, false, kNow), c.text) << c.what;
  // Without a subscription the flag tells the two cases apart: still waiting for one, or failed to
  // fetch it.
  EXPECT_EQ(remainingText(nullptr, false, kNow), UiText::verbatim("..."));
  EXPECT_EQ(remainingText(nullptr, true, kNow), UiText::of("fetchFailed"));
}

TEST(HomeView, ProtocolDisplayNames) {
  EXPECT_EQ(protocolDisplayName("auto"), UiText::of("protocolAuto"));
  EXPECT_EQ(protocolDisplayName("vless"), UiText::verbatim("VLESS"));
  EXPECT_EQ(protocolDisplayName("shadowtls"), UiText::verbatim("ShadowTLS"));
  EXPECT_EQ(protocolDisplayName("hysteria2"), UiText::verbatim("Hysteria2"));
  EXPECT_EQ(protocolDisplayName("anytls"), UiText::verbatim("AnyTLS"));
  // A name without a display form of its own is shown as it came, so a protocol unknown to the
  // screen still has a label.
  EXPECT_EQ(protocolDisplayName("trojan"), UiText::verbatim("trojan"));
  EXPECT_EQ(protocolDisplayName("VLESS"), UiText::verbatim("VLESS"));
}

TEST(HomeView, SelectorFacesFirstMatchWins) {
  struct Case {
    bool error, nodes, current;
    SelectorState state;
  };
  // All eight combinations. An error without nodes comes first, then a current node, then nodes to
  // choose from, and loading is what remains. A current node therefore shows even when no nodes
  // are held, unless there is an error.
  const std::vector<Case> cases = {
      {true, false, false, SelectorState::error},
      {true, false, true, SelectorState::error},
      // With nodes held an error text does not show the error face.
      {true, true, false, SelectorState::select},
      {true, true, true, SelectorState::node},
      {false, false, false, SelectorState::loading},
      {false, true, false, SelectorState::select},
      {false, true, true, SelectorState::node},
      {false, false, true, SelectorState::node},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(selectorState(c.error, c.nodes, c.current), c.state) << c.error << c.nodes << c.current;
  }
}

TEST(HomeView, ChipLooksFirstMatchWins) {
  struct Case {
    bool on, degraded, viaCdn, tempAuto;
    ChipLook look;
  };
  // Each of the first four rows drops the flag that won in the row before, which shows the order:
  // degraded, CDN, temporary auto, plain on. When off, the other flags do not matter.
  const std::vector<Case> cases = {
      {true, true, true, true, ChipLook::compatMode}, {true, false, true, true, ChipLook::backupRoute},
      {true, false, false, true, ChipLook::tempAuto}, {true, false, false, false, ChipLook::on},
      {false, true, true, true, ChipLook::off},       {false, false, false, false, ChipLook::off},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chipLook(c.on, c.degraded, c.viaCdn, c.tempAuto), c.look) << c.on << c.degraded << c.viaCdn << c.tempAuto;
  }
}

TEST(HomeView, ProtocolMenuEnablesWhatTheCurrentNodeOffers) {
  const std::vector<std::string> lockable = {"vless", "hysteria2"};
  struct Case {
    const char* what;
    std::string stored;
    std::optional<std::vector<std::string>> available;
    std::vector<MenuEntry> menu;
  };
  // An entry holds its name, whether it is enabled and whether it is selected. The two flags are
  // independent: selected follows the stored value, enabled follows what the node offers, and auto
  // is always enabled. Entries come in the order of lockable, not of the node's list, so
  // shadowtls, offered but not lockable, gets none.
  const std::vector<Case> cases = {
      {"a vless-only family; a stored hysteria2 is selected but disabled",
       "hysteria2",
       std::vector<std::string>{"vless"},
       {{"auto", true, false}, {"vless", true, false}, {"hysteria2", false, true}}},
      {"both offered, auto stored",
       "auto",
       std::vector<std::string>{"hysteria2", "vless", "shadowtls"},
       {{"auto", true, true}, {"vless", true, false}, {"hysteria2", true, false}}},
      {"no current node: only auto",
       "vless",
       std::nullopt,
       {{"auto", true, false}, {"vless", false, true}, {"hysteria2", false, false}}},
      {"a stored value no entry has selects none",
       "trojan",
       std::vector<std::string>{"vless"},
       {{"auto", true, false}, {"vless", true, false}, {"hysteria2", false, false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(protocolMenu(c.stored, lockable, c.available), c.menu) << c.what;
}

}  // namespace home_view_test
