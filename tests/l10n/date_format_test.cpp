// Dates and clock times in each locale's own forms (the quota card's reset
// time), and the system's choice of a 12- or 24-hour clock.
#include "app/l10n/date_format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace date_format_test {

using namespace talpex;

namespace {

// 2024-03-05T14:07:00Z.
const WallTime kAfternoon{std::chrono::seconds(1709647620)};
// ICU writes a narrow no-break space before the day period.
const std::string kNarrowSpace = "\u202F";

}  // namespace

TEST(DateFormat, MediumDateAndTimeOfDayInTheLocale) {
  struct Case {
    Locale locale;
    bool use24h;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{"en", "", ""}, false, "Mar 5, 2024 2:07" + kNarrowSpace + "PM"},
      {{"en", "", ""}, true, "Mar 5, 2024 14:07"},
      {{"zh", "", ""}, false, "2024\u5E743\u67085\u65E5 \u4E0B\u53482:07"},
      {{"zh", "", ""}, true, "2024\u5E743\u67085\u65E5 14:07"},
      {{"de", "", ""}, false, "05.03.2024 2:07" + kNarrowSpace + "PM"},
      {{"de", "", ""}, true, "05.03.2024 14:07"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(date_format::mediumDateTime(kAfternoon, c.locale, "UTC", c.use24h), c.text)
        << locale::toString(c.locale) << (c.use24h ? " 24h" : " 12h");
  }
}

TEST(DateFormat, TheTimeIsWrittenInTheGivenZone) {
  const Locale en{"en", "", ""};
  // Eight hours ahead of UTC: past midnight, so the date moves on too.
  EXPECT_EQ(date_format::mediumDateTime(kAfternoon + std::chrono::hours(2), en, "Asia/Shanghai", true),
            "Mar 6, 2024 00:07");
  EXPECT_EQ(date_format::mediumDateTime(kAfternoon, en, "America/New_York", true), "Mar 5, 2024 09:07");
}

TEST(DateFormat, TheClockRunsOn24HoursWhenTheShortTimePatternHasH) {
  struct Case {
    const char* tag;
    bool twentyFour;
  };
  const std::vector<Case> cases = {
      {"en_US", false}, {"ko_KR", false}, {"en_GB", true}, {"de_DE", true}, {"fr_FR", true},
      {"zh_CN", true},  {"C", true},      {"POSIX", true}, {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(date_format::uses24HourClock(c.tag), c.twentyFour) << c.tag;
}

TEST(DateFormat, HourAndMinuteOnTheForcedTwentyFourHourClock) {
  // 01:05 UTC is 08:05 in Bangkok, a morning time that a 12-hour clock
  // would write without its leading zero.
  const WallTime morning{std::chrono::seconds(1709600700)};
  struct Case {
    Locale locale;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{"en", "", ""}, "08:05"}, {{"en", "", "US"}, "08:05"}, {{"de", "", ""}, "08:05"},
      {{"zh", "", ""}, "08:05"}, {{"th", "", ""}, "08:05"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(date_format::hourMinute24(morning, c.locale, "Asia/Bangkok"), c.text) << locale::toString(c.locale);
  }
  EXPECT_EQ(date_format::hourMinute24(morning, Locale{"en", "", ""}, "UTC"), "01:05");
}

}  // namespace date_format_test
