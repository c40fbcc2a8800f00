// UiLog: folder choice, line form, rotation, the 30-s retry gate, threads.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "app/core/runtime/time_stamp.h"
#include "app/core/utils/ui_log.h"
#include "testing/temp_dir.h"
#include "testing/virtual_clock.h"

namespace ui_log_test {

using namespace talpex;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// UiLog is process-wide, so each test configures it with two folders of its own and a virtual
// clock. Neither folder exists at the start, nor does its parent, which lets a test see what the
// log creates.
class UiLogTest : public ::testing::Test {
 protected:
  void SetUp() override { UiLog::configure({first, second}, clock); }
  void TearDown() override { UiLog::restoreDefaults(); }

  // Gives a line as the log should write it at the current wall time. After the clock has moved,
  // earlier lines have to be built by hand with the step taken off again.
  std::string line(const std::string& message) const {
    return "[" + time_stamp::localIso8601(clock.wallNow()) + "] " + message + "\n";
  }

  testkit::TempDir tmp;
  fs::path first = tmp / "product" / "talpex";
  fs::path second = tmp / "state" / "talpex";
  asio::io_context io;
  testkit::VirtualClock clock{io};
};

TEST_F(UiLogTest, DefaultFoldersAreTheProductLogFolderThenTheUserStateFolder) {
  const auto folders = UiLog::defaultFolders();
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0], fs::path("/var/log/talpex"));
  // Only the last part is checked, since the path before it depends on the user and the
  // environment.
  EXPECT_EQ(folders[1].filename(), "talpex");
}

TEST_F(UiLogTest, WritesTimeStampedLinesToTheFirstFolderCreatingIt) {
  UiLog::log("app start: v1.2.3+45");
  clock.advance(1500us);  // a stamp with a microsecond part
  UiLog::log("héllo");
  EXPECT_EQ(testkit::readFile(first / "ui.log"),
            "[" + time_stamp::localIso8601(clock.wallNow() - 1500us) + "] app start: v1.2.3+45\n" +
                line("héllo"));
  EXPECT_EQ(UiLog::currentFile(), first / "ui.log");
  // The second folder is a fallback and must not be created while the first one works.
  EXPECT_FALSE(fs::exists(second));
}

TEST_F(UiLogTest, TheFoldersItMakesAndTheLogAreTheUsersAlone) {
  // With this mask a folder made with mode 0777 would come out as 0755 and a file made with 0666
  // as 0644, so the checks below would catch a default mode. The mask belongs to the whole process
  // and is put back right after the write.
  const mode_t before = ::umask(022);  // the usual one, which a default mode would show
  UiLog::log("one");
  ::umask(before);
  const auto modeOf = [](const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    // The file type bits are cut off, which leaves the permissions together with the set-id and
    // sticky bits.
    return st.st_mode & 07777;
  };
  // The parent is checked as well, because the log had to create both levels.
  EXPECT_EQ(modeOf(first.parent_path()), 0700u);
  EXPECT_EQ(modeOf(first), 0700u);
  EXPECT_EQ(modeOf(first / "ui.log"), 0600u);
}

TEST_F(UiLogTest, FallsBackToTheSecondFolderWhenTheFirstCannotBeUsed) {
  fs::create_directories(first.parent_path());
  // A plain file at the folder's path makes creating the folder fail, whatever rights the test
  // runs with.
  testkit::writeFile(first, "a file where the folder should be");
  UiLog::log("one");
  EXPECT_EQ(testkit::readFile(second / "ui.log"), line("one"));
  // The choice holds for the run even when the first folder becomes usable.
  fs::remove(first);
  UiLog::log("two");
  EXPECT_EQ(testkit::readFile(second / "ui.log"), line("one") + line("two"));
  EXPECT_FALSE(fs::exists(first));
}

TEST_F(UiLogTest, ASymbolicLinkAtTheLogNameIsNeverWrittenThrough) {
  const fs::path target = tmp / "elsewhere";
  testkit::writeFile(target, "untouched\n");
  fs::create_directories(first);
  fs::create_symlink(target, first / "ui.log");
  UiLog::log("one");
  // The link rules out the first folder as a whole, so the log goes to the second one instead of
  // replacing the link.
  EXPECT_EQ(UiLog::currentFile(), second / "ui.log");
  EXPECT_EQ(testkit::readFile(second / "ui.log"), line("one"));
  // A link planted after the choice costs the line, not the target.
  fs::create_symlink(target, tmp / "link");
  // rename acts on the link itself and puts it over the log file in one step, so the name ui.log
  // is never absent in between.
  fs::rename(tmp / "link", second / "ui.log");
  UiLog::log("two");
  EXPECT_EQ(testkit::readFile(target), "untouched\n");
}

TEST_F(UiLogTest, WithBothFoldersFailingNoChoiceIsTriedForThirtySeconds) {
  fs::create_directories(first.parent_path());
  testkit::writeFile(first, "blocks the first folder");
  fs::create_directories(second / "ui.log");  // a folder where the file should be
  // This failed choice starts the 30 s.
  UiLog::log("dropped 1");
  EXPECT_FALSE(UiLog::currentFile());

  // Both folders usable again: within the 30 s nothing is created or written.
  fs::remove(first);
  fs::remove_all(second);
  clock.advance(29s);
  UiLog::log("dropped 2");
  // 29 s and 999 ms have now passed, one millisecond short of the limit. The dropped lines must
  // not start the wait again: the next line comes at exactly 30 s after the first failure and has
  // to be written.
  clock.advance(999ms);
  UiLog::log("dropped 3");
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));

  clock.advance(1ms);
  UiLog::log("kept");
  EXPECT_EQ(testkit::readFile(first / "ui.log"), line("kept"));
}

TEST_F(UiLogTest, AFailedChoiceIsRetriedAfterThirtySecondsOnTheSteadyClock) {
  fs::create_directories(first.parent_path());
  testkit::writeFile(first, "x");
  fs::create_directories(second / "ui.log");
  // Both folders are blocked, so the gate closes here.
  UiLog::log("dropped");
  // Moving the wall clock does not open the gate.
  clock.stepWall(1h);
  fs::remove(first);
  UiLog::log("still dropped");
  EXPECT_FALSE(fs::exists(first));
  clock.advance(30s);
  // The 30 s were measured on the steady clock, but the line still carries the wall time,
  // including the hour by which it was stepped.
  UiLog::log("kept");
  EXPECT_EQ(testkit::readFile(first / "ui.log"), line("kept"));
}

TEST_F(UiLogTest, AFileOfExactly2MiBTakesOneMoreLineAndTheNextRotatesIt) {
  fs::create_directories(first);
  const std::string full(UiLog::kRotateAbove, 'x');
  testkit::writeFile(first / "ui.log", full);
  testkit::writeFile(first / "ui.log.old", "an older rotated copy");

  // The size is compared before the write, and only a file above the limit is rotated. At exactly
  // the limit the line is appended and the older copy stays; that line takes the file over the
  // limit, so the next call rotates.
  UiLog::log("one more");
  EXPECT_EQ(testkit::readFile(first / "ui.log"), full + line("one more"));
  EXPECT_EQ(testkit::readFile(first / "ui.log.old"), "an older rotated copy");

  clock.advance(1s);
  UiLog::log("rotates");
  EXPECT_EQ(testkit::readFile(first / "ui.log"), line("rotates"));
  // The rotated copy holds the full text and the line written one second earlier, so that stamp is
  // rebuilt from the present time. The older copy has been replaced.
  EXPECT_EQ(testkit::readFile(first / "ui.log.old"), full + "[" +
                                             time_stamp::localIso8601(clock.wallNow() - 1s) +
                                             "] one more\n");
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(first)) {
    (void)e;
    ++files;
  }
  // Two files and no more: a single old copy is kept, which bounds the space the log can take.
  EXPECT_EQ(files, 2u);
}

TEST_F(UiLogTest, ARotatedCopyThatCannotBeDeletedKeepsTheLogWhereItIs) {
  // Rotation has to clear the old name first, and it cannot remove this folder. Going on with the
  // oversized file is preferred to losing the line.
  fs::create_directories(first / "ui.log.old" / "sub");  // a non-empty folder: unlink fails
  testkit::writeFile(first / "ui.log", std::string(UiLog::kRotateAbove + 1, 'y'));
  UiLog::log("still written");
  EXPECT_EQ(fs::file_size(first / "ui.log"), UiLog::kRotateAbove + 1 + line("still written").size());
  EXPECT_TRUE(fs::is_directory(first / "ui.log.old"));
}

TEST_F(UiLogTest, LinesFromManyThreadsAreNeverInterleaved) {
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, since the loop variable changes while the threads
    // run.
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        UiLog::log("thread " + std::to_string(t) + " line " + std::to_string(i));
      }
    });
  }
  // The file is read only after the threads have ended, so it holds their complete output.
  for (auto& th : threads) th.join();
  std::istringstream in(testkit::readFile(first / "ui.log"));
  std::string l;
  std::vector<int> next(kThreads, 0);
  int count = 0;
  // The clock stands still throughout the test, so the lines share one stamp and a single prefix
  // fits them.
  const std::string prefix = "[" + time_stamp::localIso8601(clock.wallNow()) + "] thread ";
  while (std::getline(in, l)) {
    ASSERT_EQ(l.rfind(prefix, 0), 0u) << l;
    int t = -1, i = -1;
    // Both numbers have to be parsed, and the range is checked next, before the thread number is
    // used as an index.
    ASSERT_EQ(std::sscanf(l.c_str() + prefix.size(), "%d line %d", &t, &i), 2) << l;
    ASSERT_TRUE(t >= 0 && t < kThreads);
    // next[t] is the line number expected from that thread. A lost, repeated or reordered line
    // breaks the sequence here.
    EXPECT_EQ(i, next[t]++);  // each thread's lines in its own order
    ++count;
  }
  // 8 threads with 200 lines make 1600. The count also catches lines missing at the end of a
  // thread, which the sequence check cannot see.
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace

}  // namespace ui_log_test
