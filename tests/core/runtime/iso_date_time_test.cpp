// The lenient ISO-8601 reader keeps the fields as written.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/iso_date_time.h"

namespace iso_date_time_test {

using namespace talpex;

// Each row is parsed and written again. The offset stays as given and is not applied, so a row
// with +08:00 keeps both its hour and its offset; moving to UTC is the separate step inUtc.
TEST(IsoDateTime, ReadsTheLenientFormsAndKeepsTheWrittenFields) {
  struct Row {
    std::string text;
    std::optional<std::string> written;  // none: unreadable
  };
  // A fraction is written with six digits or not at all: .123 becomes .123000, and the seventh
  // digit of .1234567 is cut, not rounded. Hour 24 and a sign without an offset are unreadable.
  const std::vector<Row> rows = {
      {"2024-03-05T10:20:30Z", "2024-03-05T10:20:30Z"},
      {"2024-03-05T10:20:30.123+08:00", "2024-03-05T10:20:30.123000+08:00"},
      {"2024-03-05 10:20:30-0530", "2024-03-05T10:20:30-05:30"},
      {"20240305T102030", "2024-03-05T10:20:30"},
      {"2024-03-05", "2024-03-05T00:00:00"},
      {"2024-03-05T10", "2024-03-05T10:00:00"},
      {"2024-03-05T10:20:30.1234567z", "2024-03-05T10:20:30.123456Z"},
      {"2024-02-29T00:00:00", "2024-02-29T00:00:00"},
      {"2023-02-29T00:00:00", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-03-05T24:00:00", std::nullopt},
      {"2024-03-05T10:20:30+", std::nullopt},
      {"2024-03-05T10:20:30 junk", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) {
    const auto value = iso_date_time::parse(row.text);
    // Compares only whether there is a value, and stops the test on a mismatch, so inside the if
    // below both optionals are known to be filled.
    ASSERT_EQ(value.has_value(), row.written.has_value()) << row.text;
    if (value) {
      EXPECT_EQ(iso_date_time::format(*value), *row.written) << row.text;
    }
  }
}

TEST(IsoDateTime, LenientAndStrictFieldsDifferOnlyOnUnreadableText) {
  // One field for each outcome: readable, unreadable, wrong type and null. The name "missing" is
  // left out on purpose.
  const Json record = {{"good", "2024-03-05T10:20:30Z"}, {"bad", "soon"}, {"number", 5}, {"none", nullptr}};
  EXPECT_EQ(iso_date_time::optLenient(record, "bad"), std::nullopt);
  EXPECT_EQ(iso_date_time::optLenient(record, "none"), std::nullopt);
  // Lenient covers unreadable text only; a value that is not text still throws.
  EXPECT_THROW(iso_date_time::optLenient(record, "number"), TypeError);
  EXPECT_THROW(iso_date_time::optStrict(record, "bad"), FormatError);
  // Strict is about the text, not about presence: an absent field is still no value here. Only
  // requireStrict insists on the field, and then the error is a TypeError, not the FormatError of
  // a bad text.
  EXPECT_EQ(iso_date_time::optStrict(record, "missing"), std::nullopt);
  EXPECT_THROW(iso_date_time::requireStrict(record, "missing"), TypeError);
  EXPECT_EQ(iso_date_time::requireStrict(record, "good").hour, 10);
}

// The offset moves the fields across a day, a month end, a leap day and a
// year; the fraction stays; a zone-less time names no instant and stays.
TEST(IsoDateTime, InUtcMovesAZonedTimeByItsOffset) {
  // UTC is the written time minus the offset. 23:30 at +05:30 gives 18:00 on the same day; 22:00
  // at -03:00 gives 25:00, which is 01:00 the next day, and after 29 February that is 1 March. The
  // last row has no zone and comes back without a Z.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"2024-03-04T23:30:00+05:30", "2024-03-04T18:00:00Z"},
      {"2024-03-04T01:06:00.5-04:00", "2024-03-04T05:06:00.500000Z"},
      {"2024-02-29T22:00:00-03:00", "2024-03-01T01:00:00Z"},
      {"2024-03-01T01:00:00+02:00", "2024-02-29T23:00:00Z"},
      {"2023-12-31T23:00:00-01:00", "2024-01-01T00:00:00Z"},
      {"2024-01-01T00:59:59+01:00", "2023-12-31T23:59:59Z"},
      {"2024-03-10T02:30:00Z", "2024-03-10T02:30:00Z"},
      {"2024-03-10T02:30:00", "2024-03-10T02:30:00"},
  };
  for (const auto& [text, utc] : rows) {
    const auto value = iso_date_time::parse(text);
    ASSERT_TRUE(value) << text;
    EXPECT_EQ(iso_date_time::format(iso_date_time::inUtc(*value)), utc) << text;
  }
}

}  // namespace iso_date_time_test
