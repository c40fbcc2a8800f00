// The device rows' free routines as tables: the name's fall-backs and the
// registration date taken from the record, never through local time (the
// dates run under America/New_York, where a conversion would move them).
#include "app/ui/account/device_view.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

#include "testing/scoped_environment.h"

namespace device_view_test {

using talpex::DeviceInfo;
using talpex::UiText;
using talpex::device_view::displayName;
using talpex::device_view::formatDate;

TEST(DeviceView, TheNameFallsBackFromModelToPlatformToUnknown) {
  struct Case {
    std::optional<std::string> model;
    std::optional<std::string> platform;
    UiText name;
  };
  const Case cases[] = {
      {"ThinkPad X1", "linux", UiText::verbatim("ThinkPad X1")},
      {"", "linux", UiText::verbatim("linux")},
      {std::nullopt, "windows", UiText::verbatim("windows")},
      {std::nullopt, "", UiText::of("unknownDevice")},
      {"", "", UiText::of("unknownDevice")},
      {std::nullopt, std::nullopt, UiText::of("unknownDevice")},
  };
  for (const auto& c : cases) {
    DeviceInfo device;
    device.hwid = "h";
    device.deviceModel = c.model;
    device.platform = c.platform;
    EXPECT_EQ(displayName(device), c.name) << c.model.value_or("<none>") << " / " << c.platform.value_or("<none>");
  }
}

class DeviceViewDates : public ::testing::Test {
 protected:
  void SetUp() override {
    env.emplace();
    env->set("TZ", "America/New_York");
    ::tzset();
  }
  void TearDown() override {
    env.reset();
    ::tzset();
  }
  std::optional<talpex::testkit::ScopedEnvironment> env;
};

TEST_F(DeviceViewDates, TheDateIsTheRecordsOwnWithoutLocalTime) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      // A zone: the UTC date, although it is the evening before in New York.
      {"2025-03-07T02:30:00Z", "2025-03-07"},
      {"2025-03-07T23:30:00-05:00", "2025-03-08"},
      {"2025-12-31T23:59:59.999+00:00", "2025-12-31"},
      // No zone: the date the text holds, late in the day or not.
      {"2025-03-07T23:30:00", "2025-03-07"},
      {"2025-03-07", "2025-03-07"},
      {"2025-01-01T00:00:00", "2025-01-01"},
      // A local hour that does not exist (the spring change) keeps its day.
      {"2025-03-09T02:30:00", "2025-03-09"},
  };
  for (const auto& c : cases) {
    const auto date = talpex::iso_date::parse(c.text);
    ASSERT_TRUE(date) << c.text;
    EXPECT_EQ(formatDate(date), c.shown) << c.text;
  }
  EXPECT_EQ(formatDate(std::nullopt), "--");
}

}  // namespace device_view_test
