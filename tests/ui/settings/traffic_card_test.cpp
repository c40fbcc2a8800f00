// The settings hub's traffic card as a pure function of the subscription,
// the locale and the present: views, levels, reset texts, footers and the
// decimal separator, as tables.
#include "app/ui/settings/traffic_card.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/features/subscription/data/traffic_usage.h"
#include "app/l10n/app_localizations.h"

namespace talpex::traffic_card_test {

using namespace std::chrono_literals;
using View = TrafficCardView;

// 2024-03-05T00:00:00Z.
const WallTime kNow{std::chrono::seconds(1709596800)};
// The pair stands for the two decimal separators: a dot in English, a comma in German.
const Locale kEn{"en", "", ""};
const Locale kDe{"de", "", ""};
// The limit in most cases. It is 1024 times bytesPerMb, so 512 MiB of it gives a fraction of
// exactly 0.5.
constexpr std::int64_t kGiB = TrafficUsage::bytesPerGb;

// Gives the bytes as text, the form in which the subscription holds its counts.
std::string mib(std::int64_t n) { return std::to_string(n * TrafficUsage::bytesPerMb); }

// The base for the tests: half of 1 GiB used and 30 days left. Strategy, reset time, package and
// devices are not set here, so a test that depends on one of them sets it itself.
Subscription active() {
  Subscription s;
  s.status = "ACTIVE";
  s.expireAt = IsoDate{kNow + 30 * 24h, true};
  s.trafficLimitBytes = std::to_string(kGiB);
  s.usedTrafficBytes = mib(512);
  return s;
}

// Follows the figures through to what the card shows. Used and limit are free texts here, so that
// unreadable counts go through the same table as good ones.
TEST(TrafficCard, UsageFiguresLevelsAndBar) {
  struct Case {
    const char* name;
    std::string used;
    std::string limit;
    std::string strategy;
    Locale locale;
    std::string title;
    bool red;
    std::string figure;
    std::string limitText;
    // Colours are 0xRRGGBB. Figure and bar have separate ones: the warning uses a darker amber for
    // the text than for the bar.
    std::uint32_t value;
    std::uint32_t bar;
    // No value means that the card has no bar at all, which differs from an empty bar at 0.0.
    std::optional<double> fraction;
  };
  const std::string gib = std::to_string(kGiB);
  // 900 of 1024 MiB is 0.879 GB and appears as "0.8": the figure is cut, not rounded. Reaching the
  // limit already counts as used up. Beyond it, 1500 MiB would be 1.46 GB, but figure and bar stop
  // at the limit, "1" and 1.0. Without readable counts the title still follows the strategy.
  const std::vector<Case> cases = {
      {"half, en", mib(512), gib, "MONTH", kEn, "trafficLabel", false, "0.5", "/ 1 GB", 0x222222, 0x10B981, 0.5},
      {"half, de", mib(512), gib, "MONTH", kDe, "trafficLabel", false, "0,5", "/ 1 GB", 0x222222, 0x10B981, 0.5},
      {"half, daily", mib(512), gib, "DAY", kEn, "todayTrafficTitle", false, "0.5", "/ 1 GB", 0x222222, 0x10B981, 0.5},
      {"900 MiB: warning", mib(900), gib, "MONTH", kEn, "trafficLabel", false, "0.8", "/ 1 GB", 0xB45309, 0xF59E0B,
       900.0 / 1024},
      {"at the limit", gib, gib, "MONTH", kEn, "trafficLimitTitle", true, "1", "/ 1 GB", 0xEF4444, 0xEF4444, 1.0},
      {"above the limit, daily", mib(1500), gib, "DAY", kEn, "dailyQuotaTitle", true, "1", "/ 1 GB", 0xEF4444,
       0xEF4444, 1.0},
      {"unlimited", mib(300), "0", "MONTH", kEn, "trafficLabel", false, "300", "MB", 0x222222, 0x10B981, std::nullopt},
      {"counts not whole", "12.5", gib, "MONTH", kEn, "trafficLabel", false, "--", "", 0x222222, 0x10B981,
       std::nullopt},
      {"counts not numbers", mib(1), "lots", "DAY", kEn, "todayTrafficTitle", false, "--", "", 0x222222, 0x10B981,
       std::nullopt},
  };
  for (const auto& c : cases) {
    Subscription s = active();
    s.usedTrafficBytes = c.used;
    s.trafficLimitBytes = c.limit;
    s.trafficLimitStrategy = c.strategy;
    const View v = traffic_card::build(&s, false, c.locale, kNow, "UTC");
    EXPECT_EQ(v.kind, View::Kind::usage) << c.name;
    EXPECT_EQ(v.titleKey, c.title) << c.name;
    EXPECT_EQ(v.titleRed, c.red) << c.name;
    EXPECT_EQ(v.figure, c.figure) << c.name;
    EXPECT_EQ(v.limitText, c.limitText) << c.name;
    EXPECT_EQ(v.valueColor, c.value) << c.name;
    EXPECT_EQ(v.barColor, c.bar) << c.name;
    // Ends the test on a mismatch, because the next lines read the value of both optionals.
    ASSERT_EQ(v.barFraction.has_value(), c.fraction.has_value()) << c.name;
    if (c.fraction) {
      EXPECT_NEAR(*v.barFraction, *c.fraction, 1e-9) << c.name;
    }
  }
}

TEST(TrafficCard, TheResetTextAndWhereItStands) {
  // 01:05 UTC: 08:05 in Bangkok.
  const IsoDate reset{kNow + 25h + 5min, true};
  struct Case {
    const char* name;
    std::string used;
    std::string limit;
    std::string strategy;
    std::optional<IsoDate> resetAt;
    std::string text;
    View::ResetPlace place;
  };
  const std::string gib = std::to_string(kGiB);
  // The reset time needs the "DAY" strategy, readable counts and a known time; if one is missing,
  // the text is empty and has no place. Under the limit it stands in the title row, and once used
  // up in the value row. An unlimited plan shows its note there in place of the time, even though
  // a time is set.
  const std::vector<Case> cases = {
      {"daily, under", mib(512), gib, "DAY", reset, "Resets 08:05", View::ResetPlace::titleRow},
      {"daily, used up", gib, gib, "DAY", reset, "Resets 08:05", View::ResetPlace::valueRow},
      {"daily without a time", mib(512), gib, "DAY", std::nullopt, "", View::ResetPlace::none},
      {"monthly", mib(512), gib, "MONTH", reset, "", View::ResetPlace::none},
      {"unlimited", mib(300), "0", "DAY", reset, "Unlimited", View::ResetPlace::titleRow},
      {"no figures", "x", gib, "DAY", reset, "", View::ResetPlace::none},
  };
  for (const auto& c : cases) {
    Subscription s = active();
    s.usedTrafficBytes = c.used;
    s.trafficLimitBytes = c.limit;
    s.trafficLimitStrategy = c.strategy;
    s.trafficResetAt = c.resetAt;
    const View v = traffic_card::build(&s, false, kEn, kNow, "Asia/Bangkok");
    EXPECT_EQ(v.resetText, c.text) << c.name;
    EXPECT_EQ(v.resetPlace, c.place) << c.name;
  }
}

TEST(TrafficCard, EmptyAndExpiredViews) {
  // A null pointer is the valid input for "no subscription"; the failed flag alone tells a failed
  // load from nothing being there yet.
  const View none = traffic_card::build(nullptr, false, kEn, kNow, "UTC");
  EXPECT_EQ(none.kind, View::Kind::empty);
  EXPECT_EQ(none.titleKey, "todayTrafficTitle");
  EXPECT_FALSE(none.failed);
  EXPECT_EQ(none.figure, "--");
  EXPECT_TRUE(none.footer.empty());
  const View failed = traffic_card::build(nullptr, true, kEn, kNow, "UTC");
  EXPECT_EQ(failed.kind, View::Kind::empty);
  EXPECT_TRUE(failed.failed);

  // Expired by status, by date and by the block reason: the red prompt
  // alone, whatever the figures; a failed reload does not hide it.
  Subscription byStatus = active();
  // Each of the three carries one sign of expiry and is otherwise in order: this one still has an
  // expiry date 30 days ahead. A single sign must therefore be enough.
  byStatus.status = "EXPIRED";
  Subscription byDate = active();
  byDate.expireAt = IsoDate{kNow - 1h, true};
  Subscription byReason = active();
  byReason.blockReason = "EXPIRED";
  for (const Subscription* s : {&byStatus, &byDate, &byReason}) {
    const View v = traffic_card::build(s, true, kEn, kNow, "UTC");
    EXPECT_EQ(v.kind, View::Kind::expired);
    EXPECT_EQ(v.titleKey, "subscriptionExpired");
    EXPECT_FALSE(v.barFraction.has_value());
    EXPECT_TRUE(v.footer.empty());
  }
  // A held subscription stays shown after a failed reload.
  const Subscription held = active();
  EXPECT_EQ(traffic_card::build(&held, true, kEn, kNow, "UTC").kind, View::Kind::usage);
}

TEST(TrafficCard, FooterParts) {
  const std::string nb = "\u00A0";
  // No-break space, middle dot, ordinary space: the line can break after the dot but not before
  // it, so a new line never starts with the dot.
  const std::string sep = "\u00A0\u00B7 ";
  struct Case {
    const char* name;
    std::optional<std::string> plan;
    std::optional<std::int64_t> hours;
    std::optional<std::int64_t> days;
    bool expiry;
    std::optional<std::int64_t> count;
    std::optional<std::int64_t> limit;
    std::string text;
  };
  // A part that cannot be told in full is left out together with its separator. Days need an
  // expiry date, devices need both counts (a limit of 5 alone shows nothing), and an unknown plan
  // name is dropped rather than shown raw. Hours stand in for the days when they are given, and 1
  // takes the singular.
  const std::vector<Case> cases = {
      {"all three", "premium", std::nullopt, 30, true, 2, 5, "Premium" + sep + "30" + nb + "days" + sep + "Devices" + nb + "2/5"},
      {"5 hours", "trial", 5, 0, true, std::nullopt, std::nullopt, "Trial" + sep + "5" + nb + "hours"},
      {"1 hour", "standard", 1, 0, true, std::nullopt, std::nullopt, "Basic" + sep + "1" + nb + "hour"},
      {"30 days, no expiry", "premium", std::nullopt, 30, false, std::nullopt, std::nullopt, "Premium"},
      {"an unknown plan", "gold", std::nullopt, 1, true, std::nullopt, 5, "1" + nb + "day"},
      {"nothing", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    Subscription s = active();
    if (c.plan) s.package = SubscriptionPackage{*c.plan, false};
    s.hoursRemaining = c.hours;
    s.daysRemaining = c.days;
    if (!c.expiry) s.expireAt.reset();
    // Moves the expiry to agree with the hours, so that date and count tell the same story. It
    // comes after the reset above and would undo it, but the rows with hours all keep their
    // expiry.
    if (c.hours) s.expireAt = IsoDate{kNow + std::chrono::hours(*c.hours), true};
    s.deviceCount = c.count;
    s.deviceLimit = c.limit;
    // The text is checked by itself and again through build(), which in English must pass it on
    // unchanged.
    EXPECT_EQ(traffic_card::footerText(s, kEn, kNow), c.text) << c.name;
    const View v = traffic_card::build(&s, false, kEn, kNow, "UTC");
    EXPECT_EQ(v.footer, c.text) << c.name;
    EXPECT_FALSE(v.deviceIcon) << c.name;
  }
  Subscription s = active();
  s.package = SubscriptionPackage{"premium", false};
  s.deviceCount = 2;
  s.deviceLimit = 5;
  // With the last argument false the devices are left out and no separator trails. No
  // daysRemaining is set here, and the 30 days agree with the expiry date, 30 days after kNow.
  EXPECT_EQ(traffic_card::footerText(s, kEn, kNow, false), "Premium" + sep + "30" + nb + "days");
}

TEST(TrafficCard, DevicesAsAGlyphInFrenchSpanishAndRussian) {
  Subscription s = active();
  s.package = SubscriptionPackage{"premium", false};
  s.daysRemaining = 30;
  s.deviceCount = 2;
  s.deviceLimit = 5;
  const std::string nb = "\u00A0";
  for (const char* language : {"fr", "es", "ru"}) {
    const Locale where{language, "", ""};
    const View v = traffic_card::build(&s, false, where, kNow, "UTC");
    EXPECT_TRUE(v.deviceIcon) << language;
    EXPECT_EQ(v.devices, nb + "2/5") << language;
    // Here the footer ends with the separator, since the glyph and the count follow it as parts of
    // their own.
    EXPECT_EQ(v.footer, traffic_card::footerText(s, where, kNow, false) + nb + "\u00B7 ") << language;
    // The label reads the whole footer, the device text included, with ordinary spaces.
    const std::string devices = app_localizations::lookupAppLocalizations(where)->devicesUsage("2", "5");
    // The expected words come from the same localizations as the card's, so the check holds in
    // each language without spelling out its translation.
    EXPECT_TRUE(v.accessibleLabel.ends_with("\u00B7 " + devices)) << language << ": " << v.accessibleLabel;
    EXPECT_EQ(v.accessibleLabel.find(nb), std::string::npos) << language;
  }
  // Other languages keep the text; so does French without both counts.
  const View en = traffic_card::build(&s, false, kEn, kNow, "UTC");
  EXPECT_FALSE(en.deviceIcon);
  EXPECT_EQ(en.accessibleLabel, "Premium \u00B7 30 days \u00B7 Devices 2/5");
  // Without the limit there is no "2/5" to put beside a glyph, so French falls back to the plain
  // footer.
  s.deviceLimit.reset();
  const View fr = traffic_card::build(&s, false, Locale{"fr", "", ""}, kNow, "UTC");
  EXPECT_FALSE(fr.deviceIcon);
  EXPECT_EQ(fr.footer, traffic_card::footerText(s, Locale{"fr", "", ""}, kNow));
}

TEST(TrafficCard, DecimalSeparatorOfTheTenLanguages) {
  struct Case {
    Locale locale;
    std::string separator;
  };
  const std::vector<Case> cases = {
      {{"de", "", ""}, ","}, {{"es", "", ""}, ","}, {{"fr", "", ""}, ","}, {{"id", "", ""}, ","},
      {{"ru", "", ""}, ","}, {{"vi", "", ""}, ","}, {{"en", "", ""}, "."}, {{"th", "", ""}, "."},
      {{"zh", "", ""}, "."}, {{"zh", "", "TW"}, "."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(traffic_card::localizeDecimal("12.5 GB", c.locale), "12" + c.separator + "5 GB")
        << locale::toString(c.locale);
  }
  // A figure without a fraction has no separator to replace and comes back as it was.
  EXPECT_EQ(traffic_card::localizeDecimal("300", kDe), "300");
}

}  // namespace talpex::traffic_card_test
