// The feedback page's controller over the real state container: the real
// backend client against FakeBackend on the virtual clock. The navigator's
// requests are recorded, and the test reports the detail page's end as the
// GUI would.
#include "app/ui/feedback/feedback_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/runtime/utf_text.h"
#include "testing/state_fixture.h"
#include "testing/feedback_peers.h"

namespace feedback_controller_itest {

using namespace talpex;
using namespace std::chrono_literals;
using Backend = testkit::FakeBackend;
using History = FeedbackSnapshot::History;

// Runs the feedback page's controller against scripted answers and checks its snapshot together
// with the requests that reach the backend. The fixture installs the routes and opens a
// controller, a test drives it by edits, submits, tab changes and reloads, and now() shows the
// outcome. An answer queued for a path is used up before the standing route answers again, which
// is how one request is made to fail or to wait. Work in flight must be run or settled before a
// count is read, and the success pause passes only when a test advances the clock.
Json ticket(const std::string& uuid, const std::string& subject, const std::string& status = "pending") {
  return Json{{"uuid", uuid}, {"subject", subject}, {"content", subject + " in full"}, {"status", status}};
}

Backend::Reply listOf(Json tickets) { return Backend::envelope(200, "ok", std::move(tickets)); }

// Holds one controller at a time and the records its tests compare: the navigations it asked for
// and the requests the backend counted.
class FeedbackControllerTest : public ::testing::Test {
 protected:
  // The routes are in place before open(), so the controller has no moment in which a request
  // could find no answer.
  void SetUp() override {
    // Jobs run inline, so a navigation is in the record as soon as the navigator delivers it, with
    // no event loop of its own.
    navigator.attach([](std::function<void()> job) { job(); },
                     [this](const Navigation& n) { navigations.push_back(n); });
    sf.backend().route("POST", "/feedback", [](const Backend::Request&, const Backend::Params&) {
      return Backend::envelope(200, "ok", Json{{"uuid", "new-1"}, {"status", "pending"}});
    });
    answerList(Json::array({ticket("t-1", "Slow line")}));
    open();
  }
  // Detaches first and then lets the remaining work end while the backend and the navigator still
  // exist.
  void TearDown() override {
    if (controller) controller->detach();
    sf.settle();
  }

  // Replaces the controller with a fresh one, so a table case does not inherit the text or the
  // error of the case before it. The backend and its counts stay as they are.
  void open() {
    if (controller) controller->detach();
    FeedbackController::Options o;
    o.state = &sf.container();
    o.navigator = &navigator;
    controller = FeedbackController::create(std::move(o));
  }
  // Every later GET /feedbacks answers `tickets`.
  void answerList(Json tickets) {
    // Setting the route again replaces the earlier answer. The lambda is not mutable, so its
    // captured list is const and gets copied into each reply; a second request receives the same
    // full list.
    sf.backend().route("GET", "/feedbacks", [tickets = std::move(tickets)](const Backend::Request&,
                                                                           const Backend::Params&) {
      return listOf(tickets);
    });
  }
  // The reference belongs to the present controller's snapshot. Tests copy out a value they want
  // to compare across a step, as with inputRevision.
  const FeedbackSnapshot& now() const { return controller->snapshot().get(); }
  // Counts over the whole test and not per controller, so a loop that reopens the page has to work
  // with differences.
  int listLoads() { return sf.backend().count("GET", "/feedbacks"); }
  int submits() { return sf.backend().count("POST", "/feedback"); }
  // Each match overwrites the one before, so the last submit wins. The result stays a null Json
  // when nothing was posted.
  Json lastSubmitBody() {
    Json body;
    for (const auto& r : sf.backend().requests()) {
      if (r.method == "POST" && r.path == "/feedback") body = r.json();
    }
    return body;
  }
  // Submits as the enabled button does and waits for the answer.
  void submit(const std::string& text) {
    controller->edit(text);
    // This returns once the submit is answered and before the success pause has passed, so tests
    // can read submitSuccess right after it.
    sf.run(FeedbackControllerPeer::submit(*controller));
  }
  std::vector<std::string> subjects() const {
    std::vector<std::string> out;
    for (const auto& card : now().cards) out.push_back(card.subject);
    return out;
  }

  // Members are destroyed in reverse order. The controller's pointer is released first, while the
  // navigator and the container its options point at are still alive.
  testkit::StateFixture sf;
  RootNavigator navigator;
  std::vector<Navigation> navigations;
  std::shared_ptr<FeedbackController> controller;
};

TEST_F(FeedbackControllerTest, TheContentIsTrimmedCheckedAndSentWholeUnderASubjectOfTwentyUnits) {
  // One code point beyond the basic plane: four bytes in UTF-8 and a surrogate pair in UTF-16, so
  // it tells a cut by bytes or code points from a cut by units.
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  const std::string nineteen(19, 'a');
  // With sent false no body exists, and the content and subject fields are not looked at.
  struct Case {
    const char* name;
    std::string typed;
    bool sent;
    std::string content;
    std::string subject;
  };
  // The limits are five units at least for the content and twenty at most for the subject. "  abcd
  // \n" trims to four and is refused, " abcde " trims to five and goes out. In the emoji case the
  // pair takes units 20 and 21, so the subject ends at 19 and does not keep half a pair, while the
  // content goes out whole. The last case has an ideographic space and a no-break space, so
  // trimming cannot be limited to ASCII.
  const std::vector<Case> cases{
      {"four units after trimming", "  abcd \n", false, "", ""},
      {"five units", " abcde ", true, "abcde", "abcde"},
      {"twenty-five units", std::string(25, 'x'), true, std::string(25, 'x'), std::string(20, 'x')},
      {"an emoji across units 20 and 21", nineteen + emoji + "tail", true, nineteen + emoji + "tail", nineteen},
      {"unicode blanks around", "\u3000hello\u00A0", true, "hello", "hello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    // Earlier cases have already posted, so only the growth of the count belongs to this one.
    const int before = submits();
    submit(c.typed);
    EXPECT_EQ(submits() - before, c.sent ? 1 : 0);
    // A text that is too short gets as far as the submit and is turned down there, with an error
    // and without a request.
    if (!c.sent) {
      EXPECT_EQ(now().error, UiText::of("errorContentMinLength"));
      EXPECT_FALSE(now().submitSuccess);
      continue;
    }
    const Json body = lastSubmitBody();
    EXPECT_EQ(body.value("content", ""), c.content);
    EXPECT_EQ(body.value("subject", ""), c.subject);
    EXPECT_EQ(body.value("category", ""), "suggestion");
    EXPECT_EQ(now().error, std::nullopt);
    EXPECT_TRUE(now().submitSuccess);
  }
  // Proves the premise of the emoji case: 19 + 2 = 21, so a plain cut at 20 would fall inside the
  // pair.
  EXPECT_EQ(utf_text::utf16Length(nineteen + emoji), 21u);
}

TEST_F(FeedbackControllerTest, WhiteSpaceAloneKeepsTheButtonDisabledAndSendsNothing) {
  // The last entry is an em space, which counts as blank just like the ASCII ones.
  for (const std::string text : {"", "   ", "\n\t ", "\u2003"}) {
    controller->edit(text);
    EXPECT_FALSE(now().canSubmit) << text;
    // Submits in spite of the disabled button, so the controller itself has to turn the blank text
    // down.
    controller->submit();
  }
  // Gives a request that was wrongly started the time to reach the backend; without it the zero
  // below would prove little.
  sf.settle();
  EXPECT_EQ(submits(), 0);
  // One unit is below the minimum of five and still enables the button: canSubmit asks for
  // something other than blanks, and the length is checked on submit.
  controller->edit(" a ");
  EXPECT_TRUE(now().canSubmit);
}

TEST_F(FeedbackControllerTest, AfterTheSuccessPauseTheInputClearsAndTheHistoryShowsWithOneLoad) {
  submit("The line drops every hour");
  EXPECT_TRUE(now().submitSuccess);
  EXPECT_FALSE(now().canSubmit);
  EXPECT_FALSE(now().submitting);
  // Copied before the clearing, because the snapshot changes under it.
  const auto revision = now().inputRevision;
  // The history has not been requested yet, so its first load will already find the new ticket in
  // front.
  answerList(Json::array({ticket("new-1", "The line drops every"), ticket("t-1", "Slow line")}));

  // One millisecond before the end of the pause the page is still as the submit left it: same tab,
  // same text, no load.
  sf.advance(FeedbackController::kSuccessPause - 1ms);
  EXPECT_EQ(now().tab, 0);
  EXPECT_TRUE(now().submitSuccess);
  EXPECT_EQ(now().content, "The line drops every hour");
  EXPECT_EQ(listLoads(), 0);

  // The last millisecond ends the pause, and settling lets the load it starts come back.
  sf.advance(1ms);
  sf.settle();
  EXPECT_EQ(now().tab, 1);
  EXPECT_FALSE(now().submitSuccess);
  EXPECT_EQ(now().content, "");
  // The revision rises when the controller empties the input on its own account.
  EXPECT_GT(now().inputRevision, revision);
  EXPECT_EQ(listLoads(), 1);
  EXPECT_EQ(now().history, History::list);
  EXPECT_EQ(subjects(), (std::vector<std::string>{"The line drops every", "Slow line"}));
}

TEST_F(FeedbackControllerTest, EverySubmitSendsTheSuggestionCategory) {
  for (const char* text : {"first feedback", "second feedback"}) {
    submit(text);
    EXPECT_EQ(lastSubmitBody().value("category", ""), "suggestion");
    sf.advance(FeedbackController::kSuccessPause);
    sf.settle();
    // The pause has moved the page to the history tab, so the second round goes back to the input
    // first.
    controller->selectTab(0);
  }
  EXPECT_EQ(submits(), 2);
}

TEST_F(FeedbackControllerTest, AFailedSubmitShowsItsTextAndKeepsTheContent) {
  // An error that is set is a translated text; std::nullopt marks the case where the failure's own
  // wording is expected.
  struct Case {
    const char* name;
    Backend::Reply reply;
    std::optional<UiText> error;  // none: the failure's own text
  };
  // The first two fail in transport and by status and share one message. The third is a success
  // envelope whose data is the number 5 and not an object, so the failure arises in reading the
  // answer.
  const std::vector<Case> cases{
      {"connection reset", Backend::Reply{}.resetAfterRequest(), UiText::of("errorSubmitFailed")},
      {"refused", Backend::error(500, "INTERNAL", "boom"), UiText::of("errorSubmitFailed")},
      {"an answer of another shape", Backend::envelope(200, "ok", Json(5)), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    // Serves exactly one request, so each case meets its own reply and leaves the standing route
    // alone.
    sf.backend().queue("POST", "/feedback", c.reply);
    controller->edit("please add a server in Oslo");
    sf.run(FeedbackControllerPeer::submit(*controller));
    if (c.error) {
      EXPECT_EQ(now().error, c.error);
    } else {
      // The message is a literal and not a translation key, and it names the kind of error.
      EXPECT_TRUE(now().error->isLiteral());
      EXPECT_NE(now().error->literal.find("TypeError"), std::string::npos) << now().error->literal;
    }
    EXPECT_EQ(now().content, "please add a server in Oslo");
    // The same text can be sent again without another edit.
    EXPECT_TRUE(now().canSubmit);
    EXPECT_FALSE(now().submitSuccess);
  }
}

TEST_F(FeedbackControllerTest, TheHistoryLoadsAtItsFirstVisitOnly) {
  // The state reads loading from the start although no request is out, as the zero count after
  // settling shows. The first visit to the tab starts the load.
  EXPECT_EQ(now().history, History::loading);
  sf.settle();
  EXPECT_EQ(listLoads(), 0);
  controller->selectTab(1);
  sf.settle();
  EXPECT_EQ(listLoads(), 1);
  EXPECT_EQ(now().history, History::list);
  controller->selectTab(0);
  // The second visit finds the list already loaded and keeps it, so the count stays at one.
  controller->selectTab(1);
  sf.settle();
  EXPECT_EQ(listLoads(), 1);
  EXPECT_EQ(subjects(), std::vector<std::string>{"Slow line"});
}

TEST_F(FeedbackControllerTest, ReloadAndAClosedDetailLoadTheListAgain) {
  controller->selectTab(1);
  sf.settle();
  answerList(Json::array());
  controller->reload();
  sf.settle();
  // One load from the first visit and one from reload(), which loads even though a list is already
  // there.
  EXPECT_EQ(listLoads(), 2);
  EXPECT_EQ(now().history, History::empty);

  answerList(Json::array({ticket("t-1", "Slow line", "replied")}));
  // Brings the ticket back into the list, as the third load, before its detail is opened.
  sf.run(FeedbackControllerPeer::loadFeedbacks(*controller));
  controller->openDetail("t-1");
  sf.settle();
  ASSERT_EQ(navigations.size(), 1u);
  EXPECT_EQ(navigations[0].kind, Navigation::Kind::push);
  EXPECT_EQ(navigations[0].page, RootNavigator::Pages::feedbackDetail);
  // The call passed only the uuid, so the subject in the arguments comes from the list the
  // controller loaded.
  EXPECT_EQ(navigations[0].args, (Navigation::Args{{"uuid", "t-1"}, {"subject", "Slow line"}}));
  // The number identifies this opening of the detail page; handing it to pageClosed() below is
  // what tells the controller that the page has ended.
  EXPECT_NE(navigations[0].ticket, 0u);
  sf.settle();
  // Still three: opening the detail loads nothing, only its end does.
  EXPECT_EQ(listLoads(), 3);

  navigator.pageClosed(navigations[0].ticket);
  sf.settle();
  EXPECT_EQ(listLoads(), 4);
  ASSERT_EQ(now().cards.size(), 1u);
  EXPECT_EQ(now().cards[0].chip, feedback_view::statusChip("replied"));
}

TEST_F(FeedbackControllerTest, ADetailClosedAfterThePageHasGoneLoadsNothing) {
  controller->selectTab(1);
  sf.settle();
  controller->openDetail("t-1");
  sf.settle();
  ASSERT_EQ(navigations.size(), 1u);
  // The order matters here: the controller is detached before the end of the detail page is
  // reported, so the count stays at the single load of the first visit.
  controller->detach();
  navigator.pageClosed(navigations[0].ticket);
  sf.settle();
  EXPECT_EQ(listLoads(), 1);
}

TEST_F(FeedbackControllerTest, AFailedLoadKeepsTheListAndShowsTheRetry) {
  controller->selectTab(1);
  sf.settle();
  // Only the next load fails; the reload after it reaches the standing route again.
  sf.backend().queue("GET", "/feedbacks", Backend::error(500, "INTERNAL", "boom"));
  controller->reload();
  sf.settle();
  EXPECT_EQ(now().history, History::error);
  EXPECT_EQ(now().historyError, UiText::of("errorLoadFailed"));
  // The cards of the last good load stay in the snapshot next to the error.
  EXPECT_EQ(subjects(), std::vector<std::string>{"Slow line"});
  controller->reload();
  sf.settle();
  EXPECT_EQ(now().history, History::list);
  EXPECT_EQ(now().historyError, std::nullopt);
}

TEST_F(FeedbackControllerTest, AnOlderAnswerThatEndsLaterDoesNotReplaceTheNewerList) {
  // The gate holds back the answer of the first load, so the second load can overtake it.
  auto gate = std::make_shared<Backend::Gate>();
  sf.backend().queue("GET", "/feedbacks", listOf(Json::array({ticket("t-1", "Slow line")})).after(gate));
  controller->selectTab(1);
  // The first request must have taken the held reply before another load starts, or the two could
  // swap answers.
  ASSERT_TRUE(sf.waitUntil([&] { return listLoads() == 1; }));
  controller->selectTab(0);

  submit("The line drops every hour");
  answerList(Json::array({ticket("new-1", "The line drops every"), ticket("t-1", "Slow line")}));
  sf.advance(FeedbackController::kSuccessPause);
  // The first answer is still held, so a list can only come from the load that followed the
  // success pause.
  ASSERT_TRUE(sf.waitUntil([&] { return now().history == History::list; }));
  EXPECT_EQ(subjects(), (std::vector<std::string>{"The line drops every", "Slow line"}));

  // Now the old answer, with one ticket, arrives last. The two cards must stay, which shows that
  // the start of a load counts and not its end.
  gate->open();
  ASSERT_TRUE(sf.waitUntil([&] { return listLoads() == 2; }));
  sf.settle();
  EXPECT_EQ(subjects(), (std::vector<std::string>{"The line drops every", "Slow line"}));
  EXPECT_EQ(now().history, History::list);
}

TEST_F(FeedbackControllerTest, CardsShowTheLastChangeElseTheStartAndTheUnreadDot) {
  // Ticket a has both dates and shows the later change. Ticket b has no updatedAt and falls back
  // to createdAt, its unknown status is shown as it came, and its preview takes the last message
  // under the support label. Ticket c has no date at all, and its empty adminReply is passed over
  // in favour of the content, with no sender label.
  answerList(Json::array({
      Json{{"uuid", "a"}, {"subject", "A"}, {"status", "read"}, {"hasUnread", true},
           {"createdAt", "2024-01-02T03:04:00Z"}, {"updatedAt", "2024-05-06T07:08:00Z"}},
      Json{{"uuid", "b"}, {"subject", "B"}, {"status", "odd"}, {"createdAt", "2024-01-02T03:04:00Z"},
           {"lastMessage", Json{{"sender", "admin"}, {"content", "hi"}}}},
      Json{{"uuid", "c"}, {"subject", "C"}, {"content", "C in full"}, {"adminReply", ""}},
  }));
  controller->selectTab(1);
  sf.settle();
  ASSERT_EQ(now().cards.size(), 3u);
  const auto& a = now().cards[0];
  EXPECT_EQ(a.date, "2024-05-06 07:08");
  EXPECT_TRUE(a.unread);
  EXPECT_EQ(a.chip.label, UiText::of("feedbackStatusRead"));
  const auto& b = now().cards[1];
  EXPECT_EQ(b.date, "2024-01-02 03:04");
  EXPECT_FALSE(b.unread);
  EXPECT_EQ(b.chip.label, UiText::verbatim("odd"));
  EXPECT_EQ(b.preview, (FeedbackPreview{"feedbackSupport", "hi"}));
  EXPECT_EQ(now().cards[2].date, "");
  EXPECT_EQ(now().cards[2].preview, (FeedbackPreview{"", "C in full"}));
}

}  // namespace feedback_controller_itest
