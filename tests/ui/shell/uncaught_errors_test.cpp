// The handler of errors nobody caught: the first 20 in the log with at most
// 8 stack lines each, every one counted and handled as the platform would;
// the QML engine's warnings with a cap and a prefix of their own.
#include "app/ui/shell/uncaught_errors.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/spawn.h"

namespace talpex {
namespace uncaught_errors_test {
namespace {

struct Recorded {
  std::vector<std::string> logged;
  std::vector<std::string> handled;
  std::shared_ptr<UncaughtErrors> handler() {
    return std::make_shared<UncaughtErrors>(
        UncaughtErrors::Options{.log = [this](std::string_view l) { logged.emplace_back(l); },
                                .defaultHandling = [this](std::string_view t) { handled.emplace_back(t); }});
  }
};

// Lines of a log entry after its first ("uncaught: <text>").
std::vector<std::string> stackLinesOf(const std::string& entry) {
  std::vector<std::string> lines;
  std::size_t start = entry.find('\n');
  while (start != std::string::npos) {
    const std::size_t end = entry.find('\n', start + 1);
    lines.push_back(entry.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
    start = end;
  }
  return lines;
}

__attribute__((noinline)) std::exception_ptr madeDeepDown(int depth) {
  if (depth > 0) return madeDeepDown(depth - 1);
  return std::make_exception_ptr(TimeoutError("no answer", std::chrono::milliseconds(5000)));
}

TEST(UncaughtErrorsTest, TwentyFiveErrorsGiveTwentyLinesOfAtMostEightStackLines) {
  Recorded out;
  auto errors = out.handler();
  for (int i = 0; i < 25; ++i) {
    // Deep enough that the stack has more than eight frames to give.
    if (i % 2 == 0)
      errors->report(madeDeepDown(12));
    else
      errors->report(std::make_exception_ptr(std::runtime_error("plain " + std::to_string(i))));
  }
  EXPECT_EQ(errors->count(), 25);
  ASSERT_EQ(out.logged.size(), 20u);
  for (const auto& entry : out.logged) {
    const auto stack = stackLinesOf(entry);
    EXPECT_GE(stack.size(), 1u) << entry;
    EXPECT_LE(stack.size(), 8u) << entry;
  }
  EXPECT_EQ(out.logged[0].substr(0, out.logged[0].find('\n')),
            "uncaught: TimeoutException after 0:00:05.000000: no answer");
  EXPECT_EQ(stackLinesOf(out.logged[0]).size(), 8u);
  EXPECT_EQ(out.logged[1].substr(0, out.logged[1].find('\n')), "uncaught: plain 1");
  // The platform's own handling happens for every one, logged or not.
  ASSERT_EQ(out.handled.size(), 25u);
  EXPECT_EQ(out.handled[23], "plain 23");
  EXPECT_EQ(out.handled[24], "TimeoutException after 0:00:05.000000: no answer");
}

// A warning a binding repeats fills its own 20 lines; the error after it
// is still logged.
TEST(UncaughtErrorsTest, QmlWarningsHaveTheirOwnTwentyLinesAndPrefix) {
  Recorded out;
  auto errors = out.handler();
  for (int i = 0; i < 25; ++i) errors->reportQmlWarning("Unable to assign [undefined]", "qrc:/A.qml:7:5");
  errors->report(std::make_exception_ptr(StateError("real")));
  EXPECT_EQ(errors->count(), 26);
  EXPECT_EQ(errors->qmlWarningCount(), 25);
  ASSERT_EQ(out.logged.size(), 21u);
  EXPECT_EQ(out.logged[0], "qml warning: Unable to assign [undefined]\nqrc:/A.qml:7:5");
  EXPECT_EQ(out.logged[19], out.logged[0]);
  EXPECT_EQ(out.logged[20].substr(0, out.logged[20].find('\n')), "uncaught: Bad state: real");
  ASSERT_EQ(out.handled.size(), 26u);
  EXPECT_EQ(out.handled[24], "Unable to assign [undefined]");
}

TEST(UncaughtErrorsTest, OurErrorsBringTheStackTheyWereMadeOn) {
  const auto error = madeDeepDown(3);
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    // Taken where it was made, not where it is reported.
    EXPECT_GE(e.frames().size(), 5u);
  }
}

TEST(UncaughtErrorsTest, ALineHoldsTheTextThenTheStack) {
  EXPECT_EQ(UncaughtErrors::logLine("Bad state: x", {"a", "b"}), "uncaught: Bad state: x\na\nb");
  EXPECT_EQ(UncaughtErrors::logLine("qml: y", {}), "uncaught: qml: y\n");
  std::vector<std::string> ten(10, "frame");
  EXPECT_EQ(stackLinesOf(UncaughtErrors::logLine("t", ten)).size(), 8u);
}

TEST(UncaughtErrorsTest, InstalledItHearsWorkStartedWithoutWaiting) {
  Recorded out;
  auto errors = out.handler();
  errors->install();
  spawn::reportUncaught(std::make_exception_ptr(StateError("lost")));
  spawn::setUncaughtHandler({});
  ASSERT_EQ(out.logged.size(), 1u);
  EXPECT_EQ(out.logged[0].substr(0, out.logged[0].find('\n')), "uncaught: Bad state: lost");
}

}  // namespace
}  // namespace uncaught_errors_test
}  // namespace talpex
