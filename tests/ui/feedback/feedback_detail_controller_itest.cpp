// A ticket's thread page over the real state container: the real backend
// client against FakeBackend, the messenger's messages recorded.
#include "app/ui/feedback/feedback_detail_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/state_fixture.h"
#include "testing/feedback_peers.h"

namespace feedback_detail_controller_itest {

using namespace talpex;
using Backend = testkit::FakeBackend;
using Phase = FeedbackDetailSnapshot::Phase;

// Runs the thread page's controller through loading, replying, refusal and closing, and checks its
// snapshot, the backend's requests and the transient messages. Creating the controller starts the
// load, so a test queues a special first answer before it opens the page. From then on edit() and
// send() drive it, and gates hold an answer where a state in between has to be seen. Waits are on
// the snapshot or on a request count, because the work ends some time after the call that started
// it.
Json message(const std::string& sender, const std::string& content) {
  return Json{{"sender", sender}, {"content", content}, {"createdAt", "2024-03-04T05:06:00Z"}};
}

Backend::Reply threadOf(const std::string& status, Json messages) {
  return Backend::envelope(200, "ok", Json{{"status", status}, {"messages", std::move(messages)}});
}

// Unlike a fixture that opens its page in SetUp(), this one leaves opening to the test, which may
// first want to choose the answer to the load.
class FeedbackDetailControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Messages are delivered inline and land in the record without an event loop.
    messenger.attach([](std::function<void()> job) { job(); },
                     [this](const TransientMessage& m) { snacks.push_back(m); });
    // The standing routes match any ticket id, while the queues and counts in the tests name the
    // full path of t-1.
    sf.backend().route("GET", "/feedbacks/{id}/messages", [](const Backend::Request&, const Backend::Params&) {
      return threadOf("replied", Json::array({message("user", "It drops"), message("admin", "Which server?")}));
    });
    // Echoes the posted content as the user's message, so the text appended to the thread is the
    // text that was sent.
    sf.backend().route("POST", "/feedbacks/{id}/reply", [](const Backend::Request& r, const Backend::Params&) {
      return Backend::envelope(200, "ok", message("user", r.json().value("content", "")));
    });
  }
  void TearDown() override {
    if (controller) controller->detach();
    sf.settle();
  }

  // Returns while the load is still running. It does not detach an earlier controller; a test that
  // opens twice does that itself.
  FeedbackDetailController& open(const std::string& subject = "Slow line") {
    FeedbackDetailController::Options o;
    o.state = &sf.container();
    o.messenger = &messenger;
    o.uuid = "t-1";
    o.subject = subject;
    controller = FeedbackDetailController::create(std::move(o));
    return *controller;
  }
  FeedbackDetailController& openAndLoad(const std::string& subject = "Slow line") {
    open(subject);
    // Leaving the loading phase may mean a list or a failure, and the caller checks which. EXPECT
    // is used because ASSERT needs a function that returns void.
    EXPECT_TRUE(sf.waitUntil([&] { return now().phase != Phase::loading; }));
    return *controller;
  }
  const FeedbackDetailSnapshot& now() const { return controller->snapshot().get(); }
  std::vector<std::string> contents() const {
    std::vector<std::string> out;
    for (const auto& b : *now().messages) out.push_back(b.content);
    return out;
  }
  // Sends as the enabled button does and waits for the answer.
  void send(const std::string& text) {
    controller->edit(text);
    sf.run(FeedbackDetailControllerPeer::send(*controller));
  }
  int replies() { return sf.backend().count("POST", "/feedbacks/t-1/reply"); }

  // Declared first and so destroyed last, after the controller that was given pointers to the
  // container and the messenger.
  testkit::StateFixture sf;
  RootMessenger messenger;
  std::vector<TransientMessage> snacks;
  std::shared_ptr<FeedbackDetailController> controller;
};

TEST_F(FeedbackDetailControllerTest, TheThreadLoadsWithItsStatusAndAsksToScrollToItsEnd) {
  open();
  // The title is known from the options at once, while the messages still have to come.
  EXPECT_EQ(now().phase, Phase::loading);
  EXPECT_EQ(now().title, UiText::verbatim("Slow line"));
  ASSERT_TRUE(sf.waitUntil([&] { return now().phase == Phase::list; }));
  EXPECT_EQ(contents(), (std::vector<std::string>{"It drops", "Which server?"}));
  EXPECT_TRUE((*now().messages)[0].user);
  EXPECT_FALSE((*now().messages)[1].user);
  EXPECT_EQ((*now().messages)[1].date, "2024-03-04 05:06");
  EXPECT_EQ(now().status, "replied");
  EXPECT_FALSE(now().closed);
  // A counter and not a flag, so a later request to scroll is seen as a change too. The first
  // loaded list raises it from 0 to 1.
  EXPECT_EQ(now().scrollToEnd, 1u);
  EXPECT_EQ(sf.backend().count("GET", "/feedbacks/t-1/messages"), 1);
}

TEST_F(FeedbackDetailControllerTest, AnEmptySubjectTitlesThePageFeedback) {
  open("");
  EXPECT_EQ(now().title, UiText::of("feedbackTitle"));
}

TEST_F(FeedbackDetailControllerTest, AFailedLoadOffersRetryWhichLoadsAgain) {
  // Queued before opening, since creating the controller is what sends this request.
  sf.backend().queue("GET", "/feedbacks/t-1/messages", Backend::error(500, "INTERNAL", "boom"));
  openAndLoad();
  EXPECT_EQ(now().phase, Phase::failed);
  EXPECT_TRUE(now().messages->empty());
  controller->retry();
  ASSERT_TRUE(sf.waitUntil([&] { return now().phase == Phase::list; }));
  EXPECT_EQ(contents().size(), 2u);
  // A failed load shows in the phase alone; the messenger is not used for it.
  EXPECT_TRUE(snacks.empty());
}

TEST_F(FeedbackDetailControllerTest, AClosedOrEmptyThreadOpensAsTheBackendSaysAndAClosedOneSendsNothing) {
  // The two replies serve the two openings below in this order: first a closed thread, then an
  // object without status or messages.
  sf.backend().queue("GET", "/feedbacks/t-1/messages", threadOf("closed", Json::array({message("admin", "Done")})),
                     Backend::envelope(200, "ok", Json::object()));
  openAndLoad();
  EXPECT_TRUE(now().closed);
  controller->edit("one more thing");
  EXPECT_FALSE(now().canSend);
  // Called in spite of canSend being false, so the refusal has to come from the controller.
  controller->send();
  sf.settle();
  EXPECT_EQ(replies(), 0);

  // open() would only replace the pointer, so the first page is ended here.
  controller->detach();
  openAndLoad();
  // An answer without its fields is no failure: the messages come out empty, the status falls back
  // to pending and the reply bar stays open.
  EXPECT_EQ(now().phase, Phase::list);
  EXPECT_TRUE(now().messages->empty());
  EXPECT_EQ(now().status, "pending");
  EXPECT_FALSE(now().closed);
}

TEST_F(FeedbackDetailControllerTest, AReplyIsSentTrimmedAppendedAndSetsPending) {
  openAndLoad();
  // Copies, to compare with the snapshot after the reply.
  const auto scrolls = now().scrollToEnd;
  const auto revision = now().inputRevision;
  auto gate = std::make_shared<Backend::Gate>();
  // The gate keeps the answer back long enough for the sending state to be seen.
  sf.backend().queue("POST", "/feedbacks/t-1/reply",
                     Backend::envelope(200, "ok", message("user", "Frankfurt 2\nmostly at night")).after(gate));
  // Only the blanks at both ends go; the line break inside the text is part of the reply.
  controller->edit("  Frankfurt 2\nmostly at night  ");
  EXPECT_TRUE(now().canSend);
  controller->send();
  ASSERT_TRUE(sf.waitUntil([&] { return now().sending; }));
  EXPECT_FALSE(now().canSend);
  gate->open();
  ASSERT_TRUE(sf.waitUntil([&] { return !now().sending; }));
  EXPECT_EQ(contents(), (std::vector<std::string>{"It drops", "Which server?", "Frankfurt 2\nmostly at night"}));
  EXPECT_TRUE(now().messages->back().user);
  // The thread was loaded as replied, and the user's own reply turns it back to pending without a
  // new load.
  EXPECT_EQ(now().status, "pending");
  EXPECT_EQ(now().reply, "");
  EXPECT_GT(now().inputRevision, revision);
  EXPECT_EQ(now().scrollToEnd, scrolls + 1);
  EXPECT_TRUE(snacks.empty());
  const auto all = sf.backend().requests();
  // The last request is the reply itself, and its body holds the content and nothing else.
  EXPECT_EQ(all.back().json(), (Json{{"content", "Frankfurt 2\nmostly at night"}}));
}

TEST_F(FeedbackDetailControllerTest, ABlankReplyOrOneWhileSendingGoesNowhere) {
  openAndLoad();
  controller->edit(" \n ");
  EXPECT_FALSE(now().canSend);
  controller->send();
  sf.settle();
  EXPECT_EQ(replies(), 0);

  auto gate = std::make_shared<Backend::Gate>();
  sf.backend().queue("POST", "/feedbacks/t-1/reply", Backend::envelope(200, "ok", message("user", "x")).after(gate));
  controller->edit("x");
  controller->send();
  // The second call comes while the first is unanswered, and it must not become a request of its
  // own.
  controller->send();
  ASSERT_TRUE(sf.waitUntil([&] { return replies() == 1; }));
  gate->open();
  ASSERT_TRUE(sf.waitUntil([&] { return !now().sending; }));
  // Leaves time for a second request to show up before the count is taken again.
  sf.settle();
  EXPECT_EQ(replies(), 1);
}

TEST_F(FeedbackDetailControllerTest, RefusalsKeepTheTextAndOnlyAClosedTicketTurnsTheBarIntoTheBanner) {
  struct Case {
    const char* name;
    Backend::Reply reply;
    bool closed;
    const char* snack;
  };
  // The closed ticket has to come last: all cases share one controller, and once it is closed it
  // sends nothing more. It is the code FEEDBACK_CLOSED that closes the page, as the refusal with
  // another code leaves it open.
  const std::vector<Case> cases{
      {"another refusal", Backend::error(400, "CONTENT_TOO_LONG", "too long"), false, "errorReplyFailed"},
      {"connection reset", Backend::Reply{}.resetAfterRequest(), false, "errorReplyFailed"},
      {"closed under an error status", Backend::error(403, "FEEDBACK_CLOSED", "closed"), true,
       "feedbackClosedBanner"},
  };
  openAndLoad();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case expects exactly one message of its own.
    snacks.clear();
    sf.backend().queue("POST", "/feedbacks/t-1/reply", c.reply);
    send("Still slow");
    EXPECT_EQ(now().closed, c.closed);
    EXPECT_EQ(now().reply, "Still slow");
    // Still the two loaded messages: a refused reply is not appended, and its text stays in the
    // input.
    EXPECT_EQ(contents().size(), 2u);
    EXPECT_EQ(snacks, (std::vector<TransientMessage>{{UiText::of(c.snack), TransientMessage::Tone::plain}}));
  }
  EXPECT_EQ(now().status, "closed");
  // The input still holds a text, so it is the closed status that forbids sending.
  EXPECT_FALSE(now().canSend);
}

TEST_F(FeedbackDetailControllerTest, APageClosedDuringTheReplyShowsNoMessage) {
  openAndLoad();
  auto gate = std::make_shared<Backend::Gate>();
  sf.backend().queue("POST", "/feedbacks/t-1/reply", Backend::error(403, "FEEDBACK_CLOSED", "closed").after(gate));
  controller->edit("Still slow");
  controller->send();
  // The reply must be on its way before the page goes, otherwise this would test a reply that was
  // never sent.
  ASSERT_TRUE(sf.waitUntil([&] { return replies() == 1; }));
  controller->detach();
  gate->open();
  sf.settle();
  EXPECT_TRUE(snacks.empty());
  // The snapshot stays as it was when the page was detached: the late refusal neither closes the
  // ticket nor ends the sending state.
  EXPECT_FALSE(now().closed);
  EXPECT_TRUE(now().sending);
}

}  // namespace feedback_detail_controller_itest
