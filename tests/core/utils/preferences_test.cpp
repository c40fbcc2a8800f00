// The preferences store: what a write refuses, and that the store stays usable.
#include <gtest/gtest.h>

#include <string>

#include "app/core/runtime/errors.h"
#include "app/core/utils/preferences.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"

namespace preferences_test {

using namespace talpex;
using testkit::runTask;

TEST(Preferences, AValueTheFileCannotHoldIsRefusedAndLaterWritesStillWork) {
  testkit::TempDir tmp;
  const auto file = tmp / "preferences.json";
  auto prefs = Preferences::openFile(file);
  runTask(prefs->setString("kept", "yes"));

  const std::string badUtf8 = "caf\xc3";
  EXPECT_THROW(runTask(prefs->setString("name", badUtf8)), FormatError);
  EXPECT_THROW(runTask(prefs->setStringList("list", {"ok", badUtf8})), FormatError);
  EXPECT_THROW(runTask(prefs->setBool(badUtf8, true)), FormatError);
  EXPECT_THROW(prefs->put("raw", Json::object({{"inner", badUtf8}})), FormatError);
  EXPECT_FALSE(prefs->containsKey("name"));
  EXPECT_FALSE(prefs->containsKey("list"));
  EXPECT_FALSE(prefs->containsKey("raw"));

  runTask(prefs->setString("after", "still written"));
  auto reopened = Preferences::openFile(file);
  EXPECT_EQ(reopened->getString("kept"), "yes");
  EXPECT_EQ(reopened->getString("after"), "still written");
  EXPECT_EQ(reopened->keys().size(), 2u);
}

// The file must open again at the next start: a write that would take it
// past what the reader accepts is refused, and the store stays as it was.
TEST(Preferences, AWriteThatTheReaderWouldRefuseIsRefusedAndTheFileStillOpens) {
  testkit::TempDir tmp;
  const auto file = tmp / "preferences.json";
  std::string full = "{";
  for (std::size_t i = 0; i < json_read::storeBounds.members; ++i) {
    full += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
  }
  testkit::writeFile(file, full + "}");
  auto prefs = Preferences::openFile(file);

  EXPECT_THROW(runTask(prefs->setString("one more", "x")), FormatError);
  EXPECT_FALSE(prefs->containsKey("one more"));
  runTask(prefs->setString("0", "replaced"));
  Json wide = Json::object();
  for (std::size_t i = 0; i <= json_read::storeBounds.members; ++i) wide[std::to_string(i)] = 0;
  EXPECT_THROW(prefs->put("1", wide), FormatError);

  auto reopened = Preferences::openFile(file);
  EXPECT_EQ(reopened->keys().size(), json_read::storeBounds.members);
  EXPECT_EQ(reopened->getString("0"), "replaced");
  EXPECT_EQ(reopened->getInt("1"), 0);
}

}  // namespace preferences_test
