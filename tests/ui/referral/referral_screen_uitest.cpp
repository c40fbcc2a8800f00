// The referral screen as the program shows it: a real engine whose backend
// client talks to FakeBackend, the real QML root and the Qt clipboard of the
// offscreen platform (the program's own service), offscreen. Screenshots of
// every state, held where needed by the backend's gates.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "app/ui/qt/referral_screen_model.h"
#include "runner/qt_clipboard.h"
#include "testing/ui/page_ui_fixture.h"

namespace referral_screen_uitest {

using namespace talpex;
using Backend = testkit::FakeBackend;

// Runs the referral page in the real QML scene and checks what a user would see, click and copy,
// saving screenshots on the way. The fixture routes the backend's answers and swaps in the Qt
// clipboard; each test then starts the program, opens the page, and waits on visible items or on
// the model's snapshot before it checks anything. Replies that a run needs are queued or routed
// before its start, and gates hold them back while a passing state is pictured. The backend
// outlives a stop and start within a test, so its request counts carry on from run to run.
Json info(bool enabled, int refereeDays = 7) {
  return Json{{"referralCode", "TALPEX7"},
              {"referralLink", "https://talpex.example/invite/TALPEX7?from=desktop"},
              {"enabled", enabled},
              {"rewardDays", 30},
              {"refereeRewardDays", refereeDays},
              {"successCount", 12},
              {"pendingCount", 3},
              {"totalRewardDays", 360}};
}

// Dealt out by record number modulo 5, so records 0 to 4 show one of each. The lower-case last one
// is no known status and must read as invalid.
const char* kStatuses[] = {"REWARDED", "PENDING", "CAPPED", "REVOKED", "rewarded"};

Backend::Reply recordsPage(int page, int total = 45) {
  Json records = Json::array();
  for (int i = (page - 1) * 20; i < std::min(total, page * 20); ++i) {
    Json r{{"refereeEmail", "friend" + std::to_string(i) + "@example.com"},
           {"status", kStatuses[i % 5]},
           {"rewardDays", i % 5 == 0 ? 30 : 0}};
    // Records 6, 13, 20 and so on have no date, so the pictures also show rows without one.
    if (i % 7 != 6) r["createdAt"] = "2024-03-04T05:06:07Z";
    records.push_back(r);
  }
  return Backend::envelope(200, "ok", Json{{"total", total}, {"page", page}, {"records", records}});
}

int pageOf(const Backend::Request& r) {
  for (const auto& [name, value] : r.query) {
    if (name == "page") return std::stoi(value);
  }
  // Reached when the request names no page; the pages themselves count from 1.
  return 0;
}

class ReferralScreenUiTest : public pagetest::PageUiFixture {
 protected:
  void SetUp() override {
    PageUiFixture::SetUp();
    backend.route("GET", "/referral/me", [](const Backend::Request&, const Backend::Params&) {
      return Backend::envelope(200, "ok", info(true));
    });
    backend.route("GET", "/referral/records", [](const Backend::Request& r, const Backend::Params&) {
      return recordsPage(pageOf(r));
    });
    // The program's clipboard, read back from Qt's.
    beforeShell = [this](testkit::FakeNativeServices& services) {
      // The engine is looked up when the hook runs, not when it is set, so SetUp does not need one
      // yet.
      services.services.clipboard = std::make_unique<QtClipboard>(engine->gui());
    };
  }

  ReferralScreenModel& referral() { return modelOf<ReferralScreenModel>("referralScreen"); }
  bool referralShows(const std::function<bool(const ReferralSnapshot&)>& done) {
    // Keeps Qt's event loop turning while it waits, so that replies, timers and bindings can
    // proceed; after 10 seconds it gives up and returns false.
    return QTest::qWaitFor([&] { return done(referral().snapshot()); }, 10000);
  }
  // Returns nothing because ASSERT_TRUE needs a void function. A failed assertion leaves this
  // helper alone, so the tests go on to assert what they need themselves.
  void openReferral() {
    open(RootNavigator::Pages::referral);
    ASSERT_TRUE(shows("referralScreen")) << scene->warnings().join("\n").toStdString();
  }
  // Scrolls the page so that the item is in view, then clicks it.
  void scrollToAndClick(const char* name) {
    auto& page = scene->item(QStringLiteral("referralPage"));
    auto& it = scene->item(QString::fromLatin1(name));
    // Measured against the content and not the window, so the result does not depend on how far
    // the page is scrolled already.
    const QPointF inPage = it.mapToItem(page.property("contentItem").value<QQuickItem*>(), QPointF(0, 0));
    const double top = std::max(0.0, inPage.y() - 120);
    // Aims to leave 120 pixels above the item but not to pass the end of the content. With an item
    // at 900, content 1000 high and a page of 600, the wish is 780 and the page goes to 400.
    page.setProperty("contentY", std::min(top, page.property("contentHeight").toDouble() - page.height()));
    QTest::qWait(50);
    scene->click(QString::fromLatin1(name));
  }
  void scrollToEnd() {
    auto& page = scene->item(QStringLiteral("referralPage"));
    // Newly added rows need a moment to be laid out; the content height read before that would
    // stop the scroll short of the real end.
    QTest::qWait(50);
    page.setProperty("contentY", std::max(0.0, page.property("contentHeight").toDouble() - page.height()));
  }
  int rowCount() { return static_cast<int>(referral().snapshot().rows.size()); }
};

TEST_F(ReferralScreenUiTest, TheCodeIsCopiedAndTwoLoadMoresBringAllFortyFive) {
  start();
  // From the account page's entry, as the user gets there.
  open(RootNavigator::Pages::account);
  ASSERT_TRUE(shows("accountScreen"));
  clickIn("accountScreen", "referralEntry");
  ASSERT_TRUE(shows("referralScreen")) << scene->warnings().join("\n").toStdString();
  ASSERT_TRUE(referralShows([](const auto& s) { return s.rows.size() == 20; }));
  save("referral-shown", kAllPictured);
  EXPECT_EQ(textOf("referralCode"), QStringLiteral("TALPEX7"));
  EXPECT_EQ(textOf("counter0"), QStringLiteral("12"));
  EXPECT_EQ(textOf("counter2"), QStringLiteral("360"));
  // The numbers stand on one line in every language, also where one label
  // wraps and its neighbours do not (es, fr, ru, vi).
  for (const std::string& l : testkit::screenshot_writer::languages()) {
    switchLanguage(l);
    // Drawing the scene brings the layout up to date with the new language before the positions
    // are compared.
    scene->grab();
    const qreal top = rectOf("counter0").top();
    EXPECT_EQ(rectOf("counter1").top(), top) << l;
    EXPECT_EQ(rectOf("counter2").top(), top) << l;
  }
  // Back to the test's own language, since the texts and pictures below are expected in it.
  switchLanguage(language);

  scene->click(QStringLiteral("copyCode"));
  ASSERT_TRUE(referralShows([](const auto& s) { return s.codeCopied; }));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("TALPEX7"));
  // Only the pressed button changes its words; the other must still offer to copy.
  EXPECT_EQ(textOf("copyCodeText").toStdString(), text("referralCopied"));
  EXPECT_EQ(textOf("copyLinkText").toStdString(), text("referralCopy"));
  save("referral-copied");
  // The mark goes after 2 s; the button stays live all the while.
  ASSERT_TRUE(referralShows([](const auto& s) { return !s.codeCopied; }));
  scene->click(QStringLiteral("copyLink"));
  ASSERT_TRUE(referralShows([](const auto& s) { return s.linkCopied; }));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://talpex.example/invite/TALPEX7?from=desktop"));

  scrollToAndClick("referralLoadMore");
  ASSERT_TRUE(referralShows([](const auto& s) { return s.rows.size() == 40; }));
  scrollToEnd();
  ASSERT_TRUE(shows("referralLoadMore"));
  save("referral-load-more");
  scrollToAndClick("referralLoadMore");
  ASSERT_TRUE(referralShows([](const auto& s) { return s.rows.size() == 45; }));
  // Rows are numbered from 0, so this is the last of the 45.
  ASSERT_TRUE(shows("record44"));
  EXPECT_FALSE(scene->shows("referralLoadMore"));
  // One request on opening and one for each of the two clicks.
  EXPECT_EQ(backend.count("GET", "/referral/records"), 3);
  // Chips and badges in their colours: rewarded green with its badge, an
  // unknown (lower-case) state invalid in grey.
  EXPECT_EQ(visualChild(&scene->item(QStringLiteral("record0")), QStringLiteral("chipText"))
                ->property("color").value<QColor>(),
            QColor(0x10, 0xB9, 0x81));
  // Record 4 has the lower-case status, which must not pass for the green one of record 0.
  auto* invalid = visualChild(&scene->item(QStringLiteral("record4")), QStringLiteral("chipText"));
  EXPECT_EQ(invalid->property("text").toString().toStdString(), text("referralStatusInvalid"));
  EXPECT_EQ(invalid->property("color").value<QColor>(), QColor(0x94, 0xA3, 0xB8));
  EXPECT_TRUE(visualChild(&scene->item(QStringLiteral("record0")), QStringLiteral("recordBadge"))->isVisible());
  // Record 1 is pending with 0 reward days, so its badge is there but hidden.
  EXPECT_FALSE(visualChild(&scene->item(QStringLiteral("record1")), QStringLiteral("recordBadge"))->isVisible());
  EXPECT_TRUE(scene->warnings().isEmpty()) << scene->warnings().join("\n").toStdString();
}

TEST_F(ReferralScreenUiTest, EveryStateOfTheReferralPage) {
  auto held = std::make_shared<Backend::Gate>();
  // Both failures are queued before the start, as the page asks for its data on its own once open.
  // Each serves one request: the retry and the later click get the routed answers from SetUp.
  backend.queue("GET", "/referral/me", Backend::error(500, "INTERNAL", "boom").after(held));
  auto heldPage = std::make_shared<Backend::Gate>();
  backend.queue("GET", "/referral/records", Backend::error(500, "INTERNAL", "boom").after(heldPage));
  start();
  openReferral();
  ASSERT_TRUE(shows("referralSpinner"));
  save("referral-loading");
  // The spinner has been pictured by now; opening the gate any earlier could let the error replace
  // it.
  held->open();
  ASSERT_TRUE(shows("referralError"));
  save("referral-error");
  clickIn("referralScreen", "referralRetry");
  ASSERT_TRUE(shows("referralPage"));
  // The first page is held: the records' heading alone.
  EXPECT_FALSE(scene->shows("referralNoRecords"));
  EXPECT_FALSE(scene->shows("referralLoadMore"));
  heldPage->open();
  // It failed: the button asks for it again instead of reading as no records.
  ASSERT_TRUE(shows("referralLoadMore"));
  EXPECT_FALSE(scene->shows("referralNoRecords"));
  scrollToAndClick("referralLoadMore");
  ASSERT_TRUE(referralShows([](const auto& s) { return s.rows.size() == 20; }));
  stop();

  // A new run with an empty list that succeeds, the counterpart of the failed page above: here the
  // words appear instead of the button.
  backend.queue("GET", "/referral/records", Backend::envelope(200, "ok", Json{{"total", 0}, {"records", Json::array()}}));
  start();
  openReferral();
  ASSERT_TRUE(shows("referralNoRecords"));
  // Scrolled down to the words, as a person would.
  scrollToEnd();
  const QQuickItem& page = scene->item(QStringLiteral("referralPage"));
  const QQuickItem& none = scene->item(QStringLiteral("referralNoRecords"));
  // Both rectangles are taken to scene coordinates, so the check says that the words lie wholly
  // within the visible part of the page.
  EXPECT_TRUE(page.mapRectToScene(QRectF(0, 0, page.width(), page.height()))
                  .contains(none.mapRectToScene(QRectF(0, 0, none.width(), none.height()))));
  save("referral-no-records");
  stop();

  backend.route("GET", "/referral/me", [](const Backend::Request&, const Backend::Params&) {
    return Backend::envelope(200, "ok", info(false));
  });
  // Earlier runs have asked for records too, so the disabled page is checked by this number
  // staying the same and not by zero.
  const int pages = backend.count("GET", "/referral/records");
  start();
  openReferral();
  ASSERT_TRUE(shows("referralDisabled"));
  save("referral-disabled");
  EXPECT_EQ(backend.count("GET", "/referral/records"), pages);
  EXPECT_TRUE(scene->warnings().isEmpty()) << scene->warnings().join("\n").toStdString();
}

TEST_F(ReferralScreenUiTest, TheLongestTextsFitInEveryLanguage) {
  // Each language gets a run of its own, so its texts are laid out from the start and not by a
  // switch on an open page.
  for (const char* lang : {"de", "fr", "ru", "th", "zh_TW"}) {
    SCOPED_TRACE(lang);
    start(lang);
    openReferral();
    // Waits for the rows so that the picture holds the translated chips and badges as well as the
    // banner.
    ASSERT_TRUE(referralShows([](const auto& s) { return s.rows.size() == 20; }));
    save("referral-shown", kOwnOnly);
    // The banner's text wraps inside the card.
    EXPECT_LE(rectOf("referralBannerText").right(), 310);
    EXPECT_TRUE(scene->warnings().isEmpty()) << scene->warnings().join("\n").toStdString();
    stop();
  }
}

}  // namespace referral_screen_uitest
