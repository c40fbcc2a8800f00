// Lenient reading of backend dates and their written form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/iso_date.h"
#include "app/core/runtime/time_stamp.h"

namespace iso_date_test {

using namespace talpex;

namespace {

// Runs the test body under a fixed time zone and puts the old one back.
class ZoneGuard {
 public:
  // TZ belongs to the whole process, so the guard must outlive each parse and format that depends
  // on it, and two guards must not overlap on different threads.
  explicit ZoneGuard(const char* zone) {
    // Copied into a string because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    if (const char* old = std::getenv("TZ")) _old = old;
    setenv("TZ", zone, 1);
    // Makes the C library take up the new TZ; without it local-time conversions could go on using
    // the zone read earlier.
    tzset();
  }
  ~ZoneGuard() {
    if (_old.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", _old.c_str(), 1);
    }
    // The same refresh on the way out, so later tests in this process convert with the restored
    // zone.
    tzset();
  }

 private:
  std::string _old;
};

}  // namespace

// The local zone is set nine hours off UTC on purpose: a text with a zone that was read or written
// as local time would come out nine hours wrong.
TEST(IsoDate, ZonedTextsReadAsUtcAndWriteMilliseconds) {
  ZoneGuard zone("JST-9");
  struct Case {
    const char* text;
    const char* written;
  };
  // An offset is subtracted to reach UTC: 10:20:30+02:00 becomes 08:20:30, and 10:20:30-0130
  // becomes 11:50:30. The written form has three fraction digits, or six when microseconds are
  // left over, as in .123456.
  const Case cases[] = {
      {"2024-05-01T10:20:30.123Z", "2024-05-01T10:20:30.123Z"},
      {"2024-05-01T10:20:30Z", "2024-05-01T10:20:30.000Z"},
      {"2024-05-01 10:20:30z", "2024-05-01T10:20:30.000Z"},
      {"2024-05-01T10:20:30.123456Z", "2024-05-01T10:20:30.123456Z"},
      {"2024-05-01T10:20:30.1234567Z", "2024-05-01T10:20:30.123456Z"},  // beyond microseconds: dropped
      {"2024-05-01T10:20:30,5Z", "2024-05-01T10:20:30.500Z"},
      {"2024-05-01T10:20:30+02:00", "2024-05-01T08:20:30.000Z"},
      {"2024-05-01T10:20:30-0130", "2024-05-01T11:50:30.000Z"},
      {"2024-05-01T10:20:30 +02", "2024-05-01T08:20:30.000Z"},
      {"2024-05-01T00:10:00+01:00", "2024-04-30T23:10:00.000Z"},  // across midnight
      {"20240501T102030Z", "2024-05-01T10:20:30.000Z"},
      {"2024-05-01T1020Z", "2024-05-01T10:20:00.000Z"},
      {"2024-02-29T12:00:00Z", "2024-02-29T12:00:00.000Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto date = iso_date::parse(c.text);
    // An assertion that ends the test, because the lines below dereference the optional.
    ASSERT_TRUE(date.has_value());
    EXPECT_TRUE(date->utc);
    EXPECT_EQ(iso_date::format(*date), c.written);
  }
  // Pins the absolute value, which a round trip alone would not: 1714558830 seconds since 1970 and
  // 123 milliseconds.
  EXPECT_EQ(time_stamp::toEpochMs(iso_date::parse("2024-05-01T10:20:30.123Z")->time), 1714558830123);
  EXPECT_EQ(iso_date::parse("1970-01-01T00:00:00Z")->time, time_stamp::fromEpochMs(0));
}

TEST(IsoDate, TextsWithoutZoneAreLocalTimeBothWays) {
  ZoneGuard zone("JST-9");  // UTC+9, no daylight saving, no tz database needed
  const auto date = iso_date::parse("2024-05-01T10:20:30.250");
  ASSERT_TRUE(date.has_value());
  EXPECT_FALSE(date->utc);
  // 10:20:30.250 on a clock nine hours ahead is 01:20:30.250 in UTC, so the stored instant is
  // already converted and only the utc flag remembers how the text was written.
  EXPECT_EQ(date->time, iso_date::parse("2024-05-01T01:20:30.250Z")->time);
  EXPECT_EQ(iso_date::format(*date), "2024-05-01T10:20:30.250");
  // Missing time parts read as zero, and the written form has no Z because the date is still a
  // local one.
  EXPECT_EQ(iso_date::format(*iso_date::parse("2024-05-01")), "2024-05-01T00:00:00.000");
  EXPECT_EQ(iso_date::format(*iso_date::parse("2024-05-01T07")), "2024-05-01T07:00:00.000");
  // Same instant, but one named a zone: not the same date value.
  EXPECT_NE(*date, *iso_date::parse("2024-05-01T01:20:30.250Z"));
}

TEST(IsoDate, AnythingElseGivesNoDate) {
  // Most rows break one thing in an otherwise readable text. Days are checked against the month
  // and the leap year, so 2023-02-29 is refused instead of rolling over to 1 March, and a blank or
  // line feed at either end is not trimmed away.
  const char* bad[] = {
      "",
      "not a date",
      "2024",
      "2024-05",
      "2024-0501",  // one dash only
      "24-05-01",
      "2024-13-01",
      "2024-00-10",
      "2023-02-29",
      "2024-04-31",
      "2024-05-01T",
      "2024-05-01T10:",
      "2024-05-01T25:00",
      "2024-05-01T10:60",
      "2024-05-01T10:20:61",
      "2024-05-01T10:20:30.",
      "2024-05-01T10:20:30Zjunk",
      "2024-05-01T10:20:30+24:00",
      "2024-05-01T10:20:30+02:60",
      "2024-05-01T10:20:30+2",
      "2024-05-01X10:20",
      "2024-05-01t10:20",
      " 2024-05-01",
      "2024-05-01 ",
      "\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x94-05-01",  // full-width digits
      "2024-05-01T10:20:30\n",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // Bad text is an empty result and not an exception, so a caller has to test it before use.
    EXPECT_FALSE(iso_date::parse(text).has_value());
  }
}

TEST(IsoDate, DatesBeyondTheClocksRangeAreHeldAtItsLimits) {
  // Nanoseconds since 1970 in 64 bits end in April 2262.
  EXPECT_EQ(iso_date::parse("4052-01-02T00:00:00Z")->time, WallTime::max());
  // This text has no zone and so passes through local time, yet it must end at the same limit.
  EXPECT_EQ(iso_date::parse("9999-12-31")->time, WallTime::max());
  EXPECT_EQ(iso_date::parse("0001-01-01T00:00:00Z")->time, WallTime::min());
  // A date just inside the limit must keep its real value, which shows that the clamp starts at
  // the end of the range and not some way before it.
  const auto inRange = iso_date::parse("2262-04-10T00:00:00Z");
  ASSERT_TRUE(inRange.has_value());
  EXPECT_LT(inRange->time, WallTime::max());
  EXPECT_EQ(iso_date::format(*inRange), "2262-04-10T00:00:00.000Z");
}

TEST(IsoDate, RecordFieldsReadTextsOnly) {
  // The four fields stand for the ways a record can hold a date: readable text, unreadable text,
  // null and a number.
  const Json obj = Json::parse(R"({"a": "2024-05-01T10:20:30Z", "b": "soon", "c": null, "n": 1714558830})");
  EXPECT_TRUE(iso_date::optFromJson(obj, "a").has_value());
  EXPECT_FALSE(iso_date::optFromJson(obj, "b").has_value());
  EXPECT_FALSE(iso_date::optFromJson(obj, "c").has_value());
  EXPECT_FALSE(iso_date::optFromJson(obj, "missing").has_value());
  // A number is a wrong type and throws, even though this one would make sense as epoch seconds.
  // Unreadable text, null and a missing field just give no date.
  EXPECT_THROW(iso_date::optFromJson(obj, "n"), TypeError);
  // The round trip normalises the text: the milliseconds are written although the input had none.
  EXPECT_EQ(iso_date::toJson(iso_date::optFromJson(obj, "a")), Json("2024-05-01T10:20:30.000Z"));
  EXPECT_EQ(iso_date::toJson(std::nullopt), Json(nullptr));
  EXPECT_EQ(iso_date::toText(std::nullopt), "null");
}

}  // namespace iso_date_test
