#include "service_host/service_log.h"

#include <unistd.h>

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
  for (int w = 0; w < 8; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 50; ++i) service_log::lineIn(folder, "writer " + std::to_string(w) + " " + std::string(200, 'x'));
    });
  }
  for (auto& t : writers) t.join();
  std::string text = testkit::readFile(folder / "svc_host.log");
  ASSERT_TRUE(text.starts_with("\xEF\xBB\xBF"));
  EXPECT_EQ(text.find("\xEF\xBB\xBF", 3), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  std::istringstream lines(text.substr(3));
  std::string line;
  int count = 0;
  const std::regex shape(R"(\[\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}\] writer \d x{200})");
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_TRUE(std::regex_match(line, shape)) << line;
  }
  EXPECT_EQ(count, 400);
}

TEST(ServiceLogTest, LinkInTheFilesPlaceIsRefused) {
  testkit::TempDir dir("talpex-svclog");
  testkit::writeFile(dir / "target", "");
  std::filesystem::create_directories(dir / "log");
  std::filesystem::create_symlink(dir / "target", dir / "log" / "svc_host.log");
  service_log::lineIn(dir / "log", "should not land");
  EXPECT_EQ(testkit::readFile(dir / "target"), "");
}

}  // namespace
}  // namespace service_log_test
}  // namespace talpex
