#include "app/ui/qt/qt_gui_executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QThread>

#include "testing/ui/ui_app.h"

namespace talpex {
namespace qt_gui_executor_uitest {
namespace {

class QtGuiExecutorTest : public ::testing::Test {
 protected:
  QtGuiExecutorTest() { testkit::UiApp::instance(); }
};

TEST_F(QtGuiExecutorTest, JobsFromAnotherThreadRunOnTheGuiThreadInOrder) {
  auto executor = std::make_shared<QtGuiExecutor>();
  std::vector<int> ran;
  std::atomic<bool> offGui{false};
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) {
      executor->post([&, i] {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) offGui = true;
        ran.push_back(i);
      });
    }
  });
  poster.join();
  ASSERT_TRUE(testkit::UiApp::waitUntil([&] { return ran.size() == 100; }));
  EXPECT_FALSE(offGui);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
}

TEST_F(QtGuiExecutorTest, NeverRunsAJobInline) {
  QtGuiExecutor executor;
  bool ran = false;
  executor.post([&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_TRUE(testkit::UiApp::waitUntil([&] { return ran; }));
}

// Under AddressSanitizer these also show that nothing freed is touched.
TEST_F(QtGuiExecutorTest, CloseDropsQueuedAndLaterJobs) {
  auto executor = std::make_shared<QtGuiExecutor>();
  auto counted = std::make_shared<std::atomic<int>>(0);
  executor->post([counted] { ++*counted; });
  executor->close();
  std::thread late([executor, counted] {
    for (int i = 0; i < 100; ++i) executor->post([counted] { ++*counted; });
  });
  late.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(*counted, 0);
  // Every dropped job, with what it held, is gone.
  EXPECT_EQ(counted.use_count(), 1);
  executor->close();  // idempotent
}

TEST_F(QtGuiExecutorTest, EndingOnAnotherThreadLeavesTheDeletionToTheGuiLoop) {
  auto executor = std::make_shared<QtGuiExecutor>();
  auto counted = std::make_shared<std::atomic<int>>(0);
  executor->post([counted] { ++*counted; });
  // Posts racing with the executor's end on another thread.
  std::thread other([executor = std::move(executor), counted]() mutable {
    std::thread poster([e = executor, counted] {
      for (int i = 0; i < 1000; ++i) e->post([counted] { ++*counted; });
    });
    executor.reset();
    poster.join();
  });
  other.join();
  // The target is deleted by the GUI loop, its queued jobs dropped with it.
  EXPECT_TRUE(testkit::UiApp::waitUntil([&] { return counted.use_count() == 1; }));
  EXPECT_LE(*counted, 1001);
}

}  // namespace
}  // namespace qt_gui_executor_uitest
}  // namespace talpex
