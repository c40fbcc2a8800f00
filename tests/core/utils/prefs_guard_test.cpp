// PrefsGuard: quarantine, pruning, the in-memory fallback and its log lines.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "app/core/runtime/atomic_file.h"
#include "app/core/runtime/time_stamp.h"
#include "app/core/utils/preferences_facility.h"
#include "app/core/utils/prefs_guard.h"
#include "app/core/utils/ui_log.h"
#include "testing/run_task.h"
#include "testing/temp_dir.h"
#include "testing/virtual_clock.h"

namespace prefs_guard_test {

using namespace talpex;
using namespace std::chrono_literals;
using testkit::runTask;
namespace fs = std::filesystem;

namespace {

// Collects the names of files and folders directly inside the folder. A set makes the comparison
// independent of the order in which the directory is listed.
std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

class PrefsGuardTest : public ::testing::Test {
 protected:
  // The log goes to a folder beside the support folder, so listing the support folder shows the
  // settings files and their copies without ui.log among them.
  void SetUp() override {
    fs::create_directories(support);
    preferences_facility::configure(support);
    UiLog::configure({tmp / "log"}, clock);
  }
  // Both facilities are process-wide. They are put back here because TearDown runs before the
  // fixture's members are destroyed, and the log was configured with the fixture's clock.
  void TearDown() override {
    UiLog::restoreDefaults();
    preferences_facility::restoreDefaults();
  }

  // The messages of ui.log, without their time stamps.
  std::vector<std::string> logged() const {
    std::vector<std::string> out;
    std::istringstream in(testkit::readFile(tmp / "log" / "ui.log"));
    std::string l;
    while (std::getline(in, l)) {
      // The first "] " ends the time stamp, so brackets later in a message survive. A line without
      // a stamp is kept whole, which makes a malformed line show up in the comparison.
      const auto end = l.find("] ");
      out.push_back(end == std::string::npos ? l : l.substr(end + 2));
    }
    return out;
  }

  // Builds the expected name of a copy from the current wall time, with ':' and '.' turned into
  // '-': 10:00:00.123456 becomes 10-00-00-123456. It must be called while the clock shows the time
  // of the quarantine, so tests that advance the clock take the name before they do.
  std::string quarantinedName() const {
    std::string stamp = time_stamp::localIso8601(clock.wallNow());
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    std::replace(stamp.begin(), stamp.end(), '.', '-');
    return "preferences.corrupt-" + stamp + ".json";
  }

  // The order of these members counts: support is built from tmp, file from support, and the clock
  // from io.
  testkit::TempDir tmp;
  fs::path support = tmp / "talpex";
  fs::path file = support / "preferences.json";
  asio::io_context io;
  // A wall time with a microsecond part, to see the full stamp.
  testkit::VirtualClock clock{io, WallTime(std::chrono::seconds(1781452247)) + 123456us};
};

TEST_F(PrefsGuardTest, AReadableStoreIsLeftAloneAndNothingIsLogged) {
  testkit::writeFile(file, R"({"setting_last_node_id":"n1"})");
  EXPECT_FALSE(runTask(PrefsGuard::ensureReadable(clock)));
  EXPECT_EQ(preferences_facility::instance()->getString("setting_last_node_id"), "n1");
  EXPECT_FALSE(preferences_facility::inMemory());
  // The log file is created by the first line written, so its absence proves that no line was
  // logged at all.
  EXPECT_FALSE(fs::exists(tmp / "log" / "ui.log"));
}

TEST_F(PrefsGuardTest, ABrokenFileIsMovedAsideAndTheAppStartsWithDefaults) {
  // The text breaks off after a comma with no closing brace, as a write cut short would leave it.
  testkit::writeFile(file, "{\"setting_last_node_id\": \"n1\",");
  const std::string name = quarantinedName();
  EXPECT_TRUE(std::regex_match(
      name, std::regex(R"(preferences\.corrupt-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-123456\.json)")))
      << name;

  EXPECT_TRUE(runTask(PrefsGuard::ensureReadable(clock)));
  const auto lines = logged();
  ASSERT_EQ(lines.size(), 2u);
  // rfind with position 0 tests the start of the line only. The parser's own wording after
  // "invalid JSON" is left open, and the end of the line is checked separately.
  EXPECT_EQ(lines[0].rfind("prefs: settings file unreadable (FormatException: invalid JSON", 0), 0u)
      << lines[0];
  EXPECT_TRUE(lines[0].ends_with("), quarantining it and starting with defaults")) << lines[0];
  EXPECT_EQ(lines[1], "prefs: moved to " + name);

  EXPECT_EQ(testkit::readFile(support / name), "{\"setting_last_node_id\": \"n1\",");
  EXPECT_FALSE(fs::exists(file));
  auto store = preferences_facility::instance();
  EXPECT_FALSE(preferences_facility::inMemory());
  EXPECT_TRUE(store->keys().empty());
  // The write has to create the file anew, which shows that the store after a quarantine is a real
  // one on disk and not the in-memory fallback.
  store->put("setting_language", "de");
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(PrefsGuardTest, AFileThatIsNoJsonObjectIsQuarantinedToo) {
  // This is valid JSON, so the parser does not object. It is refused because the store needs an
  // object of keys at the top.
  testkit::writeFile(file, "[1,2]");
  EXPECT_TRUE(runTask(PrefsGuard::ensureReadable(clock)));
  EXPECT_EQ(logged().at(1), "prefs: moved to " + quarantinedName());
}

// Such a file used to open, and the first write overflowed the stack while
// rewriting it, at every start.
TEST_F(PrefsGuardTest, ADeeplyNestedFileIsQuarantinedAndTheNextWriteWorks) {
  const std::size_t levels = 100000;
  // With 100,000 open brackets the nesting passes the limit of 512 early on, long before the
  // missing depth check would be the only thing between the reader and the end of its stack.
  testkit::writeFile(file, R"({"junk":)" + std::string(levels, '[') + std::string(levels, ']') + "}");
  EXPECT_TRUE(runTask(PrefsGuard::ensureReadable(clock)));
  EXPECT_NE(logged().at(0).find("JSON nested deeper than 512 levels"), std::string::npos) << logged().at(0);
  preferences_facility::instance()->put("setting_language", "de");
  EXPECT_EQ(testkit::readFile(file), R"({"setting_language":"de"})");
}

// Each key is looked up among those before it while the file is read: one of
// 70,000 keys held the start for seconds.
TEST_F(PrefsGuardTest, AFileOfTooManyKeysIsQuarantinedAndTheNextWriteWorks) {
  std::string text = "{";
  // The loop includes 4096, so the object has 4097 members, from "0" to "4096": one more than the
  // reader accepts.
  for (int i = 0; i <= 4096; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
  testkit::writeFile(file, text + "}");
  EXPECT_TRUE(runTask(PrefsGuard::ensureReadable(clock)));
  EXPECT_NE(logged().at(0).find("JSON object holds more than 4096 members"), std::string::npos) << logged().at(0);
  preferences_facility::instance()->put("setting_language", "de");
  EXPECT_EQ(testkit::readFile(file), R"({"setting_language":"de"})");
}

// The store is read whole at every start: a runaway file must not be.
TEST_F(PrefsGuardTest, AFileOverSixteenMiBIsQuarantinedAndTheStoreStaysWritable) {
  // Builds a valid store of exactly the given size. The head is 33 characters and the closing
  // quote and brace are 2, so a size of 100 gets 65 times 'x'. The size must be at least 35, or
  // the subtraction wraps around.
  const auto ofSize = [](std::size_t size) {
    const std::string head = R"({"setting_language":"de","junk":")";
    return head + std::string(size - head.size() - 2, 'x') + "\"}";
  };
  // At the bound: read as usual.
  testkit::writeFile(file, ofSize(atomic_file::storeFileLimit));
  EXPECT_FALSE(runTask(PrefsGuard::ensureReadable(clock)));
  EXPECT_EQ(preferences_facility::instance()->getString("setting_language"), "de");

  // The facility is configured again so that the second half does not lean on the store the first
  // half opened. The file one byte over the bound must be met by a fresh opening.
  preferences_facility::configure(support);
  testkit::writeFile(file, ofSize(atomic_file::storeFileLimit + 1));
  const std::string name = quarantinedName();
  EXPECT_TRUE(runTask(PrefsGuard::ensureReadable(clock)));
  const auto lines = logged();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "prefs: settings file unreadable (FormatException: " + file.string() +
                          " is larger than 16 MiB), quarantining it and starting with defaults");
  EXPECT_EQ(lines[1], "prefs: moved to " + name);
  // The copy keeps its full size: a file too large to read is still moved aside whole.
  EXPECT_EQ(fs::file_size(support / name), atomic_file::storeFileLimit + 1);
  auto store = preferences_facility::instance();
  EXPECT_FALSE(preferences_facility::inMemory());
  EXPECT_TRUE(store->keys().empty());
  store->put("setting_language", "fr");
  EXPECT_EQ(testkit::readFile(file), R"({"setting_language":"fr"})");
}

TEST_F(PrefsGuardTest, TheFourthQuarantineLeavesTheThreeNewestCopies) {
  testkit::writeFile(support / "other.json", "{}");
  // This folder carries the prefix of a copy, and its 0000 would sort as the oldest. It must
  // neither be removed nor take one of the three places.
  fs::create_directories(support / "preferences.corrupt-0000-folder.json");
  std::vector<std::string> names;
  for (int i = 0; i < 4; ++i) {
    testkit::writeFile(file, "broken " + std::to_string(i));
    // The name is taken before the clock moves. The second added at the end of each round gives
    // every copy its own name; without it the four copies would share one.
    names.push_back(quarantinedName());
    EXPECT_EQ(PrefsGuard::quarantine(support, clock), "moved to " + names.back());
    clock.advance(1s);
  }
  // Of the four copies names[0] is the oldest and is the one gone, while the file and folder that
  // are no copies remain.
  EXPECT_EQ(namesIn(support), (std::set<std::string>{names[1], names[2], names[3], "other.json",
                                                      "preferences.corrupt-0000-folder.json"}));
  EXPECT_EQ(testkit::readFile(support / names[3]), "broken 3");
}

TEST_F(PrefsGuardTest, StampsWithoutMicrosecondsStillSortNewestFirst) {
  // 10:00:00.100 (no microsecond digits) is newer than 10:00:00.099500.
  testkit::VirtualClock at{io, WallTime(std::chrono::seconds(1781452247)) + 99500us};
  std::vector<std::string> names;
  // The steps add up, so the copies are made at .099500, .100000, .101000 and .102000. The last
  // three have no microsecond part and so a shorter stamp than the first.
  for (const auto step : {0us, 500us, 1000us, 1000us}) {
    at.advance(step);
    testkit::writeFile(file, "x");
    ASSERT_TRUE(PrefsGuard::quarantine(support, at));
  }
  // The first copy (.099500) is the oldest and is the one pruned.
  std::string oldest = time_stamp::localIso8601(WallTime(std::chrono::seconds(1781452247)) + 99500us);
  // quarantinedName() reads the fixture's clock, which stands at .123456 here, so the name of the
  // first copy is put together by hand from the start time of the other clock.
  std::replace(oldest.begin(), oldest.end(), ':', '-');
  std::replace(oldest.begin(), oldest.end(), '.', '-');
  const auto left = namesIn(support);
  EXPECT_EQ(left.size(), 3u);
  EXPECT_EQ(left.count("preferences.corrupt-" + oldest + ".json"), 0u);
}

TEST_F(PrefsGuardTest, QuarantineWithoutAFileReturnsNothing) {
  // An empty result means that there was no file to move, which differs from the text returned
  // when a move was made.
  EXPECT_EQ(PrefsGuard::quarantine(support, clock), std::nullopt);
  EXPECT_TRUE(namesIn(support).empty());
}

TEST_F(PrefsGuardTest, AFailedRenameKeepsTheFileAndRunsOnInMemorySettings) {
  const std::string broken = R"({"setting_last_node_id":"n1", oops})";
  testkit::writeFile(file, broken);
  // A non-empty folder under the quarantined name makes the rename fail.
  fs::create_directories(support / quarantinedName() / "inside");

  // The result is true although the file could not be moved: it tells that the settings were
  // unreadable, not that a copy was made.
  EXPECT_TRUE(runTask(PrefsGuard::ensureReadable(clock)));
  const auto lines = logged();
  ASSERT_EQ(lines.size(), 2u) << lines.back();
  EXPECT_EQ(lines[1],
            "prefs: rename failed (Is a directory), keeping the file and running on in-memory "
            "settings");

  EXPECT_EQ(testkit::readFile(file), broken);
  EXPECT_TRUE(preferences_facility::inMemory());
  auto store = preferences_facility::instance();
  EXPECT_TRUE(store->keys().empty());
  // The write goes to memory alone. Had the facility kept the file as its target, the user's
  // broken but perhaps repairable settings would be gone with this first write.
  store->put("setting_language", "fr");
  EXPECT_EQ(testkit::readFile(file), broken);  // this run never writes over it
}

TEST_F(PrefsGuardTest, WithNothingToMoveASecondFailureFallsBackToMemory) {
  // The support folder is a file: opening fails though no preferences file exists.
  fs::remove_all(support);
  testkit::writeFile(support, "not a folder");
  EXPECT_TRUE(runTask(PrefsGuard::ensureReadable(clock)));
  const auto lines = logged();
  // Three lines, one for each step: the first opening fails, the quarantine finds no file, and the
  // second opening fails for the same reason. Only then does the store fall back to memory.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("prefs: settings file unreadable (Exception: cannot open ", 0), 0u)
      << lines[0];
  EXPECT_EQ(lines[1], "prefs: nothing to move");
  EXPECT_EQ(lines[2].rfind("prefs: still unreadable after quarantine (Exception: cannot open ", 0), 0u)
      << lines[2];
  EXPECT_TRUE(lines[2].ends_with("), falling back to in-memory settings")) << lines[2];
  EXPECT_TRUE(preferences_facility::inMemory());
  EXPECT_TRUE(preferences_facility::instance()->keys().empty());
  EXPECT_EQ(testkit::readFile(support), "not a folder");
}

}  // namespace

}  // namespace prefs_guard_test
