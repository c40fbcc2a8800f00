/*
 * Writes to the service log through lineIn() and checks what reaches the disk. Parallel writers
 * must leave whole, stamped lines behind a single byte order mark, and a link or a folder that
 * others may change must leave no line in any file. Each test works in a temporary folder of its
 * own.
 */
#include "service_host/service_log.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace talpex {
namespace service_log_test {
namespace {

TEST(ServiceLogTest, StampedLinesWithOneMarkEvenUnderParallelWriters) {
  testkit::TempDir dir("talpex-svclog");
  const auto folder = dir / "log";
  std::vector<std::thread> writers;
  // Eight threads with 50 lines each make the 400 lines counted at the end. No thread creates the
  // folder first, so the writers also race to make the folder and the file.
  for (int w = 0; w < 8; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 50; ++i) service_log::lineIn(folder, "writer " + std::to_string(w) + " " + std::string(200, 'x'));
    });
  }
  for (auto& t : writers) t.join();
  std::string text = testkit::readFile(folder / "svc_host.log");
  ASSERT_TRUE(text.starts_with("\xEF\xBB\xBF"));
  // The search starts behind the first mark's three bytes. A second mark would mean that two
  // writers both took the file for new.
  EXPECT_EQ(text.find("\xEF\xBB\xBF", 3), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  std::istringstream lines(text.substr(3));
  std::string line;
  int count = 0;
  // The whole line has to match, so the long run of x shows a line that another writer broke into.
  const std::regex shape(R"(\[\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}\] writer \d x{200})");
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_TRUE(std::regex_match(line, shape)) << line;
  }
  EXPECT_EQ(count, 400);
}

TEST(ServiceLogTest, LinkInTheFilesPlaceIsRefused) {
  testkit::TempDir dir("talpex-svclog");
  // The target exists and is empty, so a line written through the link would show up in it.
  testkit::writeFile(dir / "target", "");
  std::filesystem::create_directories(dir / "log");
  std::filesystem::create_symlink(dir / "target", dir / "log" / "svc_host.log");
  service_log::lineIn(dir / "log", "should not land");
  EXPECT_EQ(testkit::readFile(dir / "target"), "");
}

// Root makes the file in the folder: in one that another user owns or may
// write, they could have put a link in its place first. Such a folder gets
// no file; the line goes to the standard error.
TEST(ServiceLogTest, AFolderOthersMayChangeGetsNoLog) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  testkit::TempDir dir("talpex-svclog");
  const auto folder = dir / "log";
  const auto elsewhere = dir / "elsewhere";
  struct Case {
    std::string name;
    std::function<void()> plant;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"another user's", [&] { ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0); }, "owned by uid 65534"},
      {"writable by others", [&] { std::filesystem::permissions(folder, std::filesystem::perms(0777)); },
       "writable by group or others"},
      {"a link in its place",
       [&] {
         std::filesystem::remove(folder);
         std::filesystem::create_directory_symlink(elsewhere, folder);
       },
       "a link in place of a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(elsewhere);
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(elsewhere);
    // Set outright, because the mode of a new folder depends on the umask. Each case then differs
    // from an acceptable folder only in what plant() changes.
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    c.plant();
    ::testing::internal::CaptureStderr();
    service_log::lineIn(folder, "service running");
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    // In the link case this path leads into the other folder, which must stay empty as well.
    EXPECT_FALSE(std::filesystem::exists(folder / "svc_host.log"));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    // Compared whole, so the message must keep the line that could not be logged and nothing else
    // may be printed.
    EXPECT_EQ(stderrText, "svc_host: unsafe folder " + folder.string() + ": " + c.reason + "; service running\n");
  }
}

}  // namespace
}  // namespace service_log_test
}  // namespace talpex
