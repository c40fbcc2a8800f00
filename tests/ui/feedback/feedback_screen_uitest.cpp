// The feedback screens as the program shows them: a real engine whose
// backend client talks to FakeBackend, the real QML root, offscreen. Typed
// with key events and clicked; the peers' records show what was sent.
// Screenshots of every state, held where needed by the backend's gates, in
// English and in the languages with the longest texts.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <atomic>

#include "app/ui/qt/feedback_detail_screen_model.h"
#include "app/ui/qt/feedback_screen_model.h"
#include "testing/ui/page_ui_fixture.h"

namespace feedback_screen_uitest {

using namespace talpex;
using Backend = testkit::FakeBackend;

// Drives the feedback list page and the thread page through the real QML window and checks what
// they show, down to single pixels, and what the backend received. The fixture's routes answer as
// a small backend would, and a queued answer comes before them, so it has to be queued before the
// step that asks for it. Typing and clicks reach the engine with a delay, so each step waits for
// the model's snapshot or for an item before the next one. Pictures are saved at states that are
// known to be stable, some of them held by a gate.
const QColor kGreen(0x10, 0xB9, 0x81);

Json ticket(const std::string& uuid, const std::string& subject, const std::string& status, bool unread = false) {
  return Json{{"uuid", uuid},
              {"subject", subject},
              {"content", subject + ", and more about it"},
              {"status", status},
              {"hasUnread", unread},
              {"createdAt", "2024-03-04T05:06:00Z"}};
}

Json message(const std::string& sender, const std::string& content) {
  return Json{{"sender", sender}, {"content", content}, {"createdAt", "2024-03-04T05:06:00Z"}};
}

// Adds the feedback routes and a few shortcuts to the page fixture, which owns the scene and the
// backend.
class FeedbackScreenUiTest : public pagetest::PageUiFixture {
 protected:
  void SetUp() override {
    // The base comes first, and the routes are set before a test calls start().
    PageUiFixture::SetUp();
    backend.route("POST", "/feedback", [this](const Backend::Request&, const Backend::Params&) {
      // From here on the list route puts the new ticket in front. An answer queued for this path
      // bypasses the route and leaves the flag alone.
      submitted = true;
      return Backend::envelope(200, "ok", Json{{"uuid", "new-1"}});
    });
    backend.route("GET", "/feedbacks", [this](const Backend::Request&, const Backend::Params&) {
      Json list = Json::array({
          ticket("t-1", "The line drops at night", "replied", true),
          ticket("t-2", "Add a server in Oslo", "pending"),
          ticket("t-3", "Thanks for the fix", "read"),
          ticket("t-4", "Old question", "closed"),
          ticket("t-5", "Moved to the team", "escalated"),
      });
      // These indexes count from t-1 at 0, so the changes have to be made before the insertion
      // below moves every ticket down by one.
      list[1]["lastMessage"] = message("user", "Any news?");
      list[4]["adminReply"] = "We are on it";
      // This date has a space and no zone, unlike the createdAt values, so the list carries both
      // spellings.
      list[2]["updatedAt"] = "2024-05-06 07:08:00";
      // The subject is fixed here and not taken from the typed text; the body of the request is
      // checked separately.
      if (submitted) list.insert(list.begin(), ticket("new-1", "Please add a server", "pending"));
      return Backend::envelope(200, "ok", list);
    });
    backend.route("GET", "/feedbacks/{id}/messages", [](const Backend::Request&, const Backend::Params&) {
      return Backend::envelope(
          200, "ok",
          Json{{"status", "replied"},
               {"messages", Json::array({message("user", "The line drops every night at about two."),
                                         message("admin", "Which server do you use, and since when?"),
                                         message("user", "Frankfurt 2, since Monday.")})}});
    });
    // Sends the posted text back as the user's message, so a new bubble shows what was typed.
    backend.route("POST", "/feedbacks/{id}/reply", [](const Backend::Request& r, const Backend::Params&) {
      return Backend::envelope(200, "ok", message("user", r.json().value("content", "")));
    });
  }

  FeedbackScreenModel& feedback() { return modelOf<FeedbackScreenModel>("feedbackScreen"); }
  FeedbackDetailScreenModel& detail() { return modelOf<FeedbackDetailScreenModel>("feedbackDetailScreen"); }
  // Polls the snapshot for up to ten seconds while Qt goes on handling events. The limit also
  // covers the success pause, which is waited out here.
  bool feedbackShows(const std::function<bool(const FeedbackSnapshot&)>& done) {
    return QTest::qWaitFor([&] { return done(feedback().snapshot()); }, 10000);
  }
  bool detailShows(const std::function<bool(const FeedbackDetailSnapshot&)>& done) {
    return QTest::qWaitFor([&] { return done(detail().snapshot()); }, 10000);
  }
  void openFeedback() {
    open(RootNavigator::Pages::feedback);
    ASSERT_TRUE(shows("feedbackScreen")) << scene->warnings().join("\n").toStdString();
  }
  // The history tab through its tab button, once loaded.
  void showHistory() {
    clickIn("feedbackScreen", "feedbackTab1");
    // Any settled history will do, be it a list, an empty one or an error; the caller checks for
    // the cards it needs.
    ASSERT_TRUE(feedbackShows([](const auto& s) { return s.tab == 1 && s.history != FeedbackSnapshot::History::loading; }));
  }
  void openThread(const char* uuid = "t-1", const char* subject = "The line drops at night") {
    open(RootNavigator::Pages::feedbackDetail, {{"uuid", uuid}, {"subject", subject}});
    ASSERT_TRUE(shows("feedbackDetailScreen")) << scene->warnings().join("\n").toStdString();
  }
  int messageCount() { return detail().messages()->rowCount(); }
  // Finds the bubble inside the row's item, since the checks on side, width and colour concern the
  // bubble and not the row around it.
  QQuickItem& bubble(int row) {
    return *visualChild(&itemIn("feedbackDetailScreen", ("message" + std::to_string(row)).c_str()),
                        QStringLiteral("bubble"));
  }
  // Item coordinates are relative to the parent; mapped to the scene they can be used to pick
  // pixels from a grabbed picture.
  QRectF sceneRect(QQuickItem& it) { return it.mapRectToScene(QRectF(0, 0, it.width(), it.height())); }
  // The next thread t-9 asks for is closed.
  void queueClosedThread() {
    backend.queue("GET", "/feedbacks/t-9/messages",
                  Backend::envelope(200, "ok",
                                    Json{{"status", "closed"},
                                         {"messages", Json::array({message("user", "Is it fixed now?"),
                                                                   message("admin", "Yes, since this morning.")})}}));
  }
  // Goes back from the top page through its header's back button.
  void back(const char* page) { clickIn(page, "backButton"); }

  // Written by a route handler and reset by a test, hence atomic.
  std::atomic<bool> submitted{false};
};

TEST_F(FeedbackScreenUiTest, ANewTicketIsTypedSentShownInTheHistoryAndAnsweredInItsThread) {
  start();
  // From the about page's entry, as the user gets there.
  open(RootNavigator::Pages::about);
  ASSERT_TRUE(shows("aboutScreen"));
  clickIn("aboutScreen", "feedbackRow");
  ASSERT_TRUE(shows("feedbackScreen")) << scene->warnings().join("\n").toStdString();
  // Taken before the first key, so it shows the empty form.
  save("feedback-new", kAllPictured);
  clickIn("feedbackScreen", "feedbackInput");
  const QString typed = QStringLiteral("Please add a server in Oslo ");  // 28
  typeText(typed + "ok");
  // The snapshot's content is a std::string and counts bytes; the text is plain ASCII, so 28 + 2 =
  // 30 is also the number the counter shows.
  ASSERT_TRUE(feedbackShows([](const auto& s) { return s.content.size() == 30 && s.canSubmit; }));
  EXPECT_EQ(textOf("feedbackCounter"), QStringLiteral("30/500"));
  clickIn("feedbackScreen", "feedbackSubmit");
  ASSERT_TRUE(feedbackShows([](const auto& s) { return s.submitSuccess; }));
  save("feedback-success");
  // The button's label itself changes to the success text.
  EXPECT_EQ(textOf("feedbackSubmitLabel").toStdString(), text("submitSuccess"));
  // The button keeps its full green while it reads the success.
  EXPECT_EQ(scene->item(QStringLiteral("feedbackSubmit")).opacity(), 1.0);
  const auto bodies = backend.requests();
  Json body;
  for (const auto& r : bodies) {
    // The exact path leaves out the requests for /feedbacks.
    if (r.path == "/feedback") body = r.json();
  }
  // The subject is the first twenty units as they are: "Please add a server" has 19, and the blank
  // after it is the twentieth and stays.
  EXPECT_EQ(body, (Json{{"category", "suggestion"},
                        {"subject", "Please add a server "},
                        {"content", "Please add a server in Oslo ok"}}));

  // No click leads here: the page turns to the history by itself once the success pause is over.
  ASSERT_TRUE(feedbackShows([](const auto& s) { return s.tab == 1 && s.history == FeedbackSnapshot::History::list; }));
  EXPECT_EQ(feedback().snapshot().content, "");
  // Checks the QML input as well as the snapshot, since the text has to disappear from both.
  EXPECT_EQ(itemIn("feedbackScreen", "feedbackInput").property("text").toString(), QString());
  // The switch after the submit is the first visit to the tab, and it loads the list once.
  EXPECT_EQ(backend.count("GET", "/feedbacks"), 1);
  ASSERT_TRUE(shows("ticket0"));
  save("feedback-history", kAllPictured);
  EXPECT_EQ(itemIn("ticket0", "ticketSubject").property("text").toString(), QStringLiteral("Please add a server"));
  // The chips in their colours, the unread dot in red.
  const QImage shot = scene->grab();
  auto chipColour = [&](const char* card) {
    auto& t = itemIn(card, "chipText");
    QColor c = t.property("color").value<QColor>();
    return c;
  };
  // ticket0 is the new one, pending and read. ticket1 is t-1, replied and unread, which the
  // insertion has moved down from the first place.
  EXPECT_EQ(chipColour("ticket0"), QColor(0xF5, 0x9E, 0x0B));
  EXPECT_EQ(chipColour("ticket1"), kGreen);
  EXPECT_TRUE(itemIn("ticket1", "ticketUnread").isVisible());
  EXPECT_FALSE(itemIn("ticket0", "ticketUnread").isVisible());
  const QRectF dot = sceneRect(itemIn("ticket1", "ticketUnread"));
  // Read from the grabbed picture, so the dot must really be painted there and not only be marked
  // visible.
  EXPECT_EQ(shot.pixelColor(dot.center().toPoint()), QColor(0xEF, 0x44, 0x44));

  clickIn("feedbackScreen", "ticket1");
  ASSERT_TRUE(shows("feedbackDetailScreen"));
  ASSERT_TRUE(detailShows([](const auto& s) { return s.phase == FeedbackDetailSnapshot::Phase::list; }));
  // The title is the subject of the clicked card, which the list page hands over when it opens the
  // thread.
  EXPECT_EQ(detail().snapshot().title, UiText::verbatim("The line drops at night"));
  clickIn("feedbackDetailScreen", "replyInput");
  typeText(QStringLiteral("Still slow"));
  // Return adds a line to the reply and does not send it; the snapshot below holds both lines.
  QTest::keyClick(&scene->window(), Qt::Key_Return);
  typeText(QStringLiteral("at night"));
  ASSERT_TRUE(detailShows([](const auto& s) { return s.reply == "Still slow\nat night" && s.canSend; }));
  clickIn("feedbackDetailScreen", "sendButton");
  // Three loaded messages and the reply make four. The wait also covers the end of sending, since
  // the input is checked afterwards.
  ASSERT_TRUE(QTest::qWaitFor([&] { return messageCount() == 4 && !detail().snapshot().sending; }, 10000));
  ASSERT_TRUE(shows("message3"));
  QTest::qWait(400);  // the scroll to the end
  const QRectF mine = sceneRect(bubble(3));
  const QImage thread = scene->grab();
  // 175 is the middle of a window 350 wide, and 62 % of 350 gives the 217 allowed for a bubble.
  // The user's own messages lie right of the middle.
  EXPECT_GT(mine.center().x(), 175);
  EXPECT_LE(mine.width(), 217);
  // Six pixels in from the right edge at half height, to meet the bubble's ground and not its
  // text.
  EXPECT_EQ(thread.pixelColor(QPoint(static_cast<int>(mine.right()) - 6, static_cast<int>(mine.center().y()))), kGreen);
  EXPECT_EQ(detail().snapshot().reply, "");
  EXPECT_EQ(itemIn("feedbackDetailScreen", "replyInput").property("text").toString(), QString());
  EXPECT_EQ(backend.requests().back().json(), (Json{{"content", "Still slow\nat night"}}));

  // Taken before going back, so the one load that follows the end of the thread page can be told
  // from the earlier ones.
  const int loads = backend.count("GET", "/feedbacks");
  back("feedbackDetailScreen");
  ASSERT_TRUE(gone("feedbackDetailScreen"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return backend.count("GET", "/feedbacks") == loads + 1; }, 10000));
  // A warning from QML, such as a failed binding, fails the test even when the page looks right.
  EXPECT_TRUE(scene->warnings().isEmpty()) << scene->warnings().join("\n").toStdString();
}

TEST_F(FeedbackScreenUiTest, AReplyRefusedAsClosedTurnsTheBarIntoTheBanner) {
  // The thread itself loads as replied; only the reply learns that the ticket was closed in the
  // meantime.
  backend.queue("POST", "/feedbacks/t-1/reply", Backend::error(403, "FEEDBACK_CLOSED", "closed"));
  start();
  openThread();
  ASSERT_TRUE(detailShows([](const auto& s) { return s.phase == FeedbackDetailSnapshot::Phase::list; }));
  clickIn("feedbackDetailScreen", "replyInput");
  typeText(QStringLiteral("One more thing"));
  ASSERT_TRUE(detailShows([](const auto& s) { return s.canSend; }));
  clickIn("feedbackDetailScreen", "sendButton");
  ASSERT_TRUE(shows("closedBanner"));
  // The banner takes the place of the input bar, so the two are not shown together.
  EXPECT_FALSE(scene->shows("replyBar"));
  ASSERT_TRUE(shows("transientMessage"));
  // The transient message and the banner carry the same text.
  EXPECT_EQ(textOf("transientMessageText").toStdString(), text("feedbackClosedBanner"));
  // The banner's ground and the line above it.
  const QRectF banner = rectOf("closedBanner");
  // (Left of the transient message, which covers the card's bottom.)
  EXPECT_EQ(scene->grab().pixelColor(QPoint(static_cast<int>(banner.left()) + 10, static_cast<int>(banner.top()) + 4)),
            QColor(0xF1, 0xF5, 0xF9));
}

TEST_F(FeedbackScreenUiTest, APastedTextIsCutToFiveHundredUnits) {
  start();
  openFeedback();
  clickIn("feedbackScreen", "feedbackInput");
  // 599 letters and a surrogate pair make 601 units, well over the limit; the cut falls among the
  // letters and leaves 500.
  QGuiApplication::clipboard()->setText(QString(599, QLatin1Char('a')) + QStringLiteral("\U0001F600"));
  QTest::keyClick(&scene->window(), Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(feedbackShows([](const auto& s) { return s.content.size() == 500; }));
  EXPECT_EQ(itemIn("feedbackScreen", "feedbackInput").property("length").toInt(), 500);
  EXPECT_EQ(textOf("feedbackCounter"), QStringLiteral("500/500"));
  // A pair across the limit is left out whole.
  QGuiApplication::clipboard()->setText(QString(499, QLatin1Char('b')) + QStringLiteral("\U0001F600"));
  // Selects the old text so that the paste replaces it. 499 letters and the pair make 501 units; a
  // cut at 500 would keep half the pair, so 499 remain.
  QTest::keyClick(&scene->window(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&scene->window(), Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(feedbackShows([](const auto& s) { return s.content == std::string(499, 'b'); }));
  EXPECT_EQ(textOf("feedbackCounter"), QStringLiteral("499/500"));
}

TEST_F(FeedbackScreenUiTest, EveryStateOfTheFeedbackPage) {
  auto held = std::make_shared<Backend::Gate>();
  // The history is not requested before its tab is shown, so this held answer waits for the switch
  // after the successful submit.
  backend.queue("GET", "/feedbacks", Backend::envelope(200, "ok", Json::array()).after(held));
  start();
  openFeedback();
  clickIn("feedbackScreen", "feedbackInput");
  // Four characters are enough to enable the button and one too few to be sent, which brings up
  // the error box without a request.
  typeText(QStringLiteral("abcd"));
  // The button follows the engine's copy of the input.
  ASSERT_TRUE(feedbackShows([](const auto& s) { return s.content == "abcd" && s.canSubmit; }));
  clickIn("feedbackScreen", "feedbackSubmit");
  ASSERT_TRUE(shows("feedbackErrorBox"));
  EXPECT_EQ(textOf("feedbackErrorText").toStdString(), text("errorContentMinLength"));
  save("feedback-new-error");

  auto submitGate = std::make_shared<Backend::Gate>();
  backend.queue("POST", "/feedback", Backend::envelope(200, "ok", Json{{"uuid", "x"}}).after(submitGate));
  clickIn("feedbackScreen", "feedbackInput");
  // The click may have put the cursor anywhere in "abcd"; moving it to the end makes the next keys
  // append.
  QTest::keyClick(&scene->window(), Qt::Key_End, Qt::ControlModifier);
  typeText(QStringLiteral("efgh"));
  ASSERT_TRUE(feedbackShows([](const auto& s) { return s.content == "abcdefgh"; }));
  clickIn("feedbackScreen", "feedbackSubmit");
  ASSERT_TRUE(feedbackShows([](const auto& s) { return s.submitting; }));
  // The error of the last attempt is gone as soon as a new submit is running.
  EXPECT_FALSE(scene->shows("feedbackErrorBox"));
  save("feedback-submitting");
  // The picture of the running submit is saved, so the answer may come now.
  submitGate->open();
  ASSERT_TRUE(feedbackShows([](const auto& s) { return s.submitSuccess; }));

  // The switch after the pause loads the history; that answer is held.
  ASSERT_TRUE(feedbackShows([](const auto& s) { return s.tab == 1; }));
  ASSERT_TRUE(shows("historySpinner"));
  save("feedback-history-loading");
  // Lets the empty list through, which turns the spinner into the notice for an empty history.
  held->open();
  ASSERT_TRUE(shows("historyEmpty"));
  save("feedback-history-empty");

  // Must be queued before the reload, which would otherwise get the route's tickets.
  backend.queue("GET", "/feedbacks", Backend::error(500, "INTERNAL", "boom"));
  // Called on the model directly, since this step is about the error state and not about a control
  // that leads to it.
  feedback().reload();
  ASSERT_TRUE(shows("historyError"));
  EXPECT_EQ(textOf("historyErrorText").toStdString(), text("errorLoadFailed"));
  save("feedback-history-error");
  clickIn("feedbackScreen", "historyRetry");
  // The queue is used up, so the retry gets the route's list. The submit above was answered from
  // the queue and did not set the flag, so the first card is t-1.
  ASSERT_TRUE(shows("ticket0"));
  EXPECT_TRUE(scene->warnings().isEmpty()) << scene->warnings().join("\n").toStdString();
}

TEST_F(FeedbackScreenUiTest, EveryStateOfTheThreadPage) {
  auto held = std::make_shared<Backend::Gate>();
  // Held and failing: the gate gives time for the spinner, and opening it leads to the failed
  // state.
  backend.queue("GET", "/feedbacks/t-1/messages", Backend::error(500, "INTERNAL", "boom").after(held));
  start();
  openThread();
  ASSERT_TRUE(shows("threadSpinner"));
  save("feedback-detail-loading");
  held->open();
  ASSERT_TRUE(shows("threadFailed"));
  save("feedback-detail-failed");
  clickIn("feedbackDetailScreen", "threadRetry");
  // The last of the route's three messages; once it is there, the thread has loaded completely.
  ASSERT_TRUE(shows("message2"));
  save("feedback-detail-thread", kAllPictured);
  // Support on the left in white, the user's own on the right; none wider than 62 % of the window.
  const QImage shot = scene->grab();
  // Row 1 is the support's question and row 2 the user's answer, so the two sides can be compared
  // in one picture.
  const QRectF theirs = sceneRect(bubble(1));
  const QRectF mine = sceneRect(bubble(2));
  // The middle of the window is at 175, and 217 is 62 % of its width of 350.
  EXPECT_LT(theirs.center().x(), 175);
  EXPECT_GT(mine.center().x(), 175);
  EXPECT_LE(theirs.width(), 217);
  EXPECT_EQ(shot.pixelColor(QPoint(static_cast<int>(theirs.left()) + 6, static_cast<int>(theirs.center().y()))),
            QColor(Qt::white));
  EXPECT_EQ(shot.pixelColor(QPoint(static_cast<int>(mine.right()) - 6, static_cast<int>(mine.center().y()))), kGreen);

  // Without the gate the answer could arrive before the sending state is seen and pictured.
  auto sendGate = std::make_shared<Backend::Gate>();
  backend.queue("POST", "/feedbacks/t-1/reply", Backend::envelope(200, "ok", message("user", "ok")).after(sendGate));
  clickIn("feedbackDetailScreen", "replyInput");
  typeText(QStringLiteral("ok"));
  ASSERT_TRUE(detailShows([](const auto& s) { return s.canSend; }));
  clickIn("feedbackDetailScreen", "sendButton");
  ASSERT_TRUE(detailShows([](const auto& s) { return s.sending; }));
  save("feedback-detail-sending");
  sendGate->open();
  // The reply has to be in the thread before the page is left for the next one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return messageCount() == 4; }, 10000));

  // A thread the backend reports closed opens with the banner and no input.
  queueClosedThread();
  back("feedbackDetailScreen");
  ASSERT_TRUE(gone("feedbackDetailScreen"));
  // With an empty subject the header falls back to the general title, checked below.
  openThread("t-9", "");
  ASSERT_TRUE(shows("closedBanner"));
  // The input is not there at all, instead of being shown disabled.
  EXPECT_FALSE(scene->shows("replyInput"));
  EXPECT_EQ(textOf("headerTitle").toStdString(), text("feedbackTitle"));
  save("feedback-detail-closed");
  EXPECT_TRUE(scene->warnings().isEmpty()) << scene->warnings().join("\n").toStdString();
}

TEST_F(FeedbackScreenUiTest, TheLongestTextsFitInEveryLanguage) {
  // Each language gets a run of its own from start() to stop(), so texts are loaded anew and no
  // page is left over from the last one.
  for (const char* lang : {"de", "fr", "ru", "th", "zh_TW"}) {
    SCOPED_TRACE(lang);
    submitted = false;
    start(lang);
    openFeedback();
    const std::string l(lang);
    // These three also have the empty form and the closed thread pictured; the others show the
    // history and the open thread only.
    const bool longest = l == "de" || l == "fr" || l == "ru";
    if (longest) save("feedback-new", kOwnOnly);
    // The cards exist only after the load, and their chips and dates are part of what has to fit.
    showHistory();
    ASSERT_TRUE(shows("ticket0"));
    save("feedback-history", kOwnOnly);
    // Opens on top of the feedback page, which stays below and is measured again at the end of the
    // round.
    openThread();
    ASSERT_TRUE(shows("message2"));
    save("feedback-detail-thread", kOwnOnly);
    if (longest) {
      // Queued while the first thread is still open; the path of t-9 keeps the answer from being
      // taken by a request for t-1.
      queueClosedThread();
      back("feedbackDetailScreen");
      ASSERT_TRUE(gone("feedbackDetailScreen"));
      openThread("t-9", "");
      ASSERT_TRUE(shows("closedBanner"));
      // The banner's text stays inside the card.
      EXPECT_LE(rectOf("closedBannerText").right(), 310);
      // Both sides are checked, because a centred text that is too long would run out at the left
      // as well.
      EXPECT_GE(rectOf("closedBannerText").left(), 40);
      save("feedback-detail-closed", kOwnOnly);
    }
    // The tab labels fit their halves.
    EXPECT_LE(itemIn("feedbackScreen", "feedbackTabLabel1").property("implicitWidth").toDouble(), 135);
    // Checked in each round before stop(), so the trace names the language that caused a warning.
    EXPECT_TRUE(scene->warnings().isEmpty()) << scene->warnings().join("\n").toStdString();
    stop();
  }
}

}  // namespace feedback_screen_uitest
