// The navigator's wait for a pushed page: it ends with that page's report,
// with the GUI's detach, and at once without a GUI.
#include "app/ui/shell/root_navigator.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/task_outcome.h"

namespace root_navigator_test {

using namespace talpex;

// Gives the void wait a value, so that its outcome can be held as a bool. The return is reached
// only once the wait has ended.
Task<bool> ended(Task<void> wait) {
  co_await std::move(wait);
  co_return true;
}

class RootNavigatorWaitTest : public ::testing::Test {
 protected:
  void attach() {
    // Jobs run inline, so a navigation is in sent as soon as the navigator hands it over, without
    // a GUI loop.
    navigator.attach([](std::function<void()> job) { job(); }, [this](const Navigation& n) { sent.push_back(n); });
  }
  std::shared_ptr<testkit::TaskOutcome<bool>> push(const char* page) {
    auto out = testkit::launch(io.get_executor(), ended(navigator.pushAndWait(page, {{"uuid", "u"}})));
    pump();
    return out;
  }
  void pump() {
    // An io_context that has run out of work stays stopped, and poll() would then return without
    // running anything. The restart lets later pumps resume waits.
    io.restart();
    io.poll();
  }

  asio::io_context io;
  RootNavigator navigator;
  std::vector<Navigation> sent;
};

TEST_F(RootNavigatorWaitTest, TheWaitEndsWhenItsOwnPageCloses) {
  attach();
  // Both pushes have the same page and arguments, so only the ticket can tell their waits apart.
  auto first = push("feedbackDetail");
  auto second = push("feedbackDetail");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].kind, Navigation::Kind::push);
  EXPECT_EQ(sent[0].args, (Navigation::Args{{"uuid", "u"}}));
  EXPECT_NE(sent[0].ticket, sent[1].ticket);
  navigator.pageClosed(sent[1].ticket);
  // A ticket that neither push was given: it must leave the first wait pending.
  navigator.pageClosed(sent[1].ticket + 100);
  pump();
  EXPECT_FALSE(first->done);
  EXPECT_TRUE(second->done);
  navigator.pageClosed(sent[0].ticket);
  pump();
  EXPECT_TRUE(first->done);
  // A plain push waits for nothing.
  navigator.push("about");
  // Ticket 0 marks a push that has no wait behind it.
  EXPECT_EQ(sent.back().ticket, 0u);
}

TEST_F(RootNavigatorWaitTest, DetachingTheGuiEndsEveryWaitAndWithoutOneNothingWaits) {
  // Pushed before attach(): the wait is over after a single pump and no navigation is recorded.
  auto alone = push("feedbackDetail");
  EXPECT_TRUE(alone->done);
  EXPECT_TRUE(sent.empty());
  attach();
  auto waiting = push("feedbackDetail");
  EXPECT_FALSE(waiting->done);
  // No page reports closing here, so only the detach can end the wait.
  navigator.detach();
  pump();
  EXPECT_TRUE(waiting->done);
}

}  // namespace root_navigator_test
