// The referral page's controller over the real state container: the real
// backend client against FakeBackend on the virtual clock, the clipboard in
// memory.
#include "app/ui/referral/referral_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/fake_clipboard.h"
#include "testing/state_fixture.h"

namespace referral_controller_itest {

using namespace talpex;
using namespace std::chrono_literals;
using Backend = testkit::FakeBackend;
using Phase = ReferralSnapshot::Phase;
using Footer = ReferralSnapshot::Footer;

// Drives a ReferralController through its public calls and judges it by its snapshot, the requests
// that reached the fake backend, and the texts given to the fake clipboard. The fixture routes a
// programme answer and computed record pages; a test overrides these by routing again or by
// queueing a reply for the next request, and does so before it opens the controller or calls the
// step that asks. After a step it waits for a condition or settles the container, then reads the
// snapshot afresh. Timers run on the container's clock, so time passes through advance and not by
// sleeping.
Json info(bool enabled, int refereeDays = 0) {
  return Json{{"referralCode", "TALPEX7"},
              {"referralLink", "https://talpex.example/r/TALPEX7"},
              {"enabled", enabled},
              {"rewardDays", 30},
              {"refereeRewardDays", refereeDays},
              {"successCount", 3},
              {"pendingCount", 2},
              {"totalRewardDays", 90}};
}

// Page `page` of 45 records, 20 a page.
Backend::Reply recordsPage(int page, int total = 45) {
  Json records = Json::array();
  // The last page is cut at the total: page 3 runs from 40 up to min(45, 60) and gives 5 records,
  // and page 4 would give an empty list.
  for (int i = (page - 1) * 20; i < std::min(total, page * 20); ++i) {
    records.push_back(Json{{"refereeEmail", "friend" + std::to_string(i) + "@example.com"},
                           {"status", "PENDING"},
                           {"rewardDays", 0},
                           {"createdAt", "2024-03-04T05:06:07Z"}});
  }
  return Backend::envelope(200, "ok", Json{{"total", total}, {"page", page}, {"records", records}});
}

int pageOf(const Backend::Request& r) {
  for (const auto& [name, value] : r.query) {
    if (name == "page") return std::stoi(value);
  }
  // A request without a page reads as 0, which no expected list contains, so pagesAsked shows a
  // missing parameter as a mismatch.
  return 0;
}

class ReferralControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    answerInfo(info(true));
    sf.backend().route("GET", "/referral/records", [](const Backend::Request& r, const Backend::Params&) {
      return recordsPage(pageOf(r));
    });
  }
  void TearDown() override {
    // The controller is detached before held copies are released, so a late answer meets a closed
    // page; the settle then runs what is left while the members it may touch still exist. A test
    // that opened nothing leaves the pointer null.
    if (controller) controller->detach();
    clipboard.release();
    sf.settle();
  }

  // A later call takes the place of the earlier answer, which the disabled and banner tests rely
  // on. It affects controllers opened afterwards and retries, not a programme already loaded.
  void answerInfo(Json data) {
    sf.backend().route("GET", "/referral/me", [data = std::move(data)](const Backend::Request&, const Backend::Params&) {
      return Backend::envelope(200, "ok", data);
    });
  }
  ReferralController& open() {
    // A test may open several pages in turn over the same container; the old one is detached first
    // so that it does not keep running beside its successor.
    if (controller) controller->detach();
    ReferralController::Options o;
    o.state = &sf.container();
    o.clipboard = &clipboard;
    o.console = [this](const std::string& line) { console.push_back(line); };
    controller = ReferralController::create(std::move(o));
    return *controller;
  }
  // Opened, with the programme and the first page (when enabled) loaded.
  ReferralController& openAndLoad() {
    open();
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. Leaving the
    // loading phase only means that the programme has been answered, so the settle after it lets
    // the first page of records arrive too.
    EXPECT_TRUE(sf.waitUntil([&] { return now().phase != Phase::loading; }));
    sf.settle();
    return *controller;
  }
  // Needs an opened controller. It stays readable after detach, as the closed page test requires.
  const ReferralSnapshot& now() const { return controller->snapshot().get(); }
  int recordRequests() { return sf.backend().count("GET", "/referral/records"); }
  // Pages in the order they were asked for, failed requests included, so a repeat after a failure
  // shows as the same number twice.
  std::vector<int> pagesAsked() {
    std::vector<int> out;
    for (const auto& r : sf.backend().requests()) {
      if (r.path == "/referral/records") out.push_back(pageOf(r));
    }
    return out;
  }

  // Members are destroyed in reverse order, so the fixture's hold on the controller goes before
  // the clipboard and the container to which its options keep plain pointers.
  testkit::StateFixture sf;
  testkit::FakeClipboard clipboard;
  std::vector<std::string> console;
  std::shared_ptr<ReferralController> controller;
};

TEST_F(ReferralControllerTest, TheProgrammeShowsItsCodeLinkAndCounters) {
  openAndLoad();
  EXPECT_EQ(now().phase, Phase::shown);
  EXPECT_EQ(now().code, "TALPEX7");
  EXPECT_EQ(now().link, "https://talpex.example/r/TALPEX7");
  EXPECT_EQ(now().successCount, 3);
  EXPECT_EQ(now().pendingCount, 2);
  EXPECT_EQ(now().totalRewardDays, 90);
  EXPECT_FALSE(now().codeCopied);
  EXPECT_FALSE(now().linkCopied);
}

TEST_F(ReferralControllerTest, ADisabledProgrammeAsksForNoRecords) {
  answerInfo(info(false));
  open();
  ASSERT_TRUE(sf.waitUntil([&] { return now().phase == Phase::disabled; }));
  sf.settle();
  EXPECT_EQ(recordRequests(), 0);
  controller->loadMore();
  // Gives a wrongly sent request the time to reach the backend; without it the count could be read
  // too early and still be 0.
  sf.settle();
  EXPECT_EQ(recordRequests(), 0);
}

TEST_F(ReferralControllerTest, TheBannerNamesTheFriendsDaysOnlyFromOneDay) {
  struct Case {
    int refereeDays;
    UiText banner;
  };
  // The boundary is at one day: 0 and -1 both give the banner with the inviter's 30 days alone,
  // while 1 and 7 name both sides.
  const std::vector<Case> cases{
      {0, UiText::of("referralReward", {{"days", std::int64_t{30}}})},
      {-1, UiText::of("referralReward", {{"days", std::int64_t{30}}})},
      {1, UiText::of("referralRewardBoth", {{"inviterDays", std::int64_t{30}}, {"friendDays", std::int64_t{1}}})},
      {7, UiText::of("referralRewardBoth", {{"inviterDays", std::int64_t{30}}, {"friendDays", std::int64_t{7}}})},
  };
  for (const auto& c : cases) {
    answerInfo(info(true, c.refereeDays));
    openAndLoad();
    EXPECT_EQ(now().banner, c.banner) << c.refereeDays;
  }
}

TEST_F(ReferralControllerTest, FortyFiveRecordsArriveInPagesOfTwentyThroughTheButton) {
  openAndLoad();
  EXPECT_EQ(now().rows.size(), 20u);
  EXPECT_EQ(now().footer, Footer::loadMore);
  EXPECT_EQ(now().rows[0].email, "friend0@example.com");
  EXPECT_EQ(now().rows[0].date, "2024-03-04");
  controller->loadMore();
  ASSERT_TRUE(sf.waitUntil([&] { return now().rows.size() == 40; }));
  EXPECT_EQ(now().footer, Footer::loadMore);
  controller->loadMore();
  ASSERT_TRUE(sf.waitUntil([&] { return now().rows.size() == 45; }));
  EXPECT_EQ(now().rows[44].email, "friend44@example.com");
  // 20 + 20 + 5 rows reach the total of 45, so there is nothing left to offer.
  EXPECT_EQ(now().footer, Footer::none);
  const auto requests = sf.backend().requests();
  EXPECT_EQ(requests.back().target, "/referral/records?page=3&limit=20");
  EXPECT_EQ(pagesAsked(), (std::vector<int>{1, 2, 3}));
}

TEST_F(ReferralControllerTest, OnePageAtATimeAndTheHeadingAloneWhileTheFirstLoads) {
  auto gate = std::make_shared<Backend::Gate>();
  // The reply waits at the gate, so the request is counted while its rows are still missing.
  sf.backend().queue("GET", "/referral/records", recordsPage(1).after(gate));
  open();
  ASSERT_TRUE(sf.waitUntil([&] { return recordRequests() == 1; }));
  sf.settle();
  EXPECT_EQ(now().phase, Phase::shown);
  EXPECT_TRUE(now().rows.empty());
  EXPECT_EQ(now().footer, Footer::none);
  // Calls made while a page is under way are dropped, not saved up: the list of pages is still
  // just 1 once the gate has opened.
  controller->loadMore();
  controller->loadMore();
  sf.settle();
  EXPECT_EQ(recordRequests(), 1);
  gate->open();
  ASSERT_TRUE(sf.waitUntil([&] { return now().rows.size() == 20; }));
  EXPECT_EQ(pagesAsked(), std::vector<int>{1});
}

TEST_F(ReferralControllerTest, NoRecordsReadsAsSuchAndRowsKeepTheirBadgeChipAndDate) {
  sf.backend().queue("GET", "/referral/records",
                     Backend::envelope(200, "ok", Json{{"total", 0}, {"records", Json::array()}}));
  openAndLoad();
  EXPECT_EQ(now().footer, Footer::noRecords);

  // The four records take the edge cases in turn: rewarded with days, rewarded with 0 days and so
  // no badge, a lower-case status that counts as unknown, and an empty status with neither days
  // nor date.
  sf.backend().queue(
      "GET", "/referral/records",
      Backend::envelope(200, "ok",
                        Json{{"total", 4},
                             {"records", Json::array({
                                             {{"refereeEmail", "a@x"}, {"status", "REWARDED"}, {"rewardDays", 7}},
                                             {{"refereeEmail", "b@x"}, {"status", "REWARDED"}, {"rewardDays", 0}},
                                             {{"refereeEmail", "c@x"}, {"status", "rewarded"}, {"rewardDays", 7}},
                                             {{"refereeEmail", "d@x"}, {"status", ""}},
                                         })}}));
  openAndLoad();
  ASSERT_EQ(now().rows.size(), 4u);
  EXPECT_EQ(now().rows[0].badge, UiText::of("referralRewardDaysBadge", {{"days", std::int64_t{7}}}));
  EXPECT_EQ(now().rows[0].chip.label, UiText::of("referralStatusRewarded"));
  EXPECT_EQ(now().rows[1].badge, std::nullopt);
  EXPECT_EQ(now().rows[2].chip, referral_view::statusChip("unknown"));
  EXPECT_EQ(now().rows[3].chip.label, UiText::of("referralStatusInvalid"));
  EXPECT_EQ(now().rows[3].date, "");
  EXPECT_EQ(now().footer, Footer::none);
}

TEST_F(ReferralControllerTest, AFailedFirstPageOffersTheButtonWhichAsksForPageOneAgain) {
  sf.backend().queue("GET", "/referral/records", Backend::error(500, "INTERNAL", "boom"));
  openAndLoad();
  EXPECT_EQ(now().phase, Phase::shown);
  EXPECT_TRUE(now().rows.empty());
  // A failure must not look like an empty list, so the footer is the button and not noRecords.
  EXPECT_EQ(now().footer, Footer::loadMore);
  controller->loadMore();
  ASSERT_TRUE(sf.waitUntil([&] { return now().rows.size() == 20; }));
  EXPECT_EQ(now().footer, Footer::loadMore);
  EXPECT_EQ(pagesAsked(), (std::vector<int>{1, 1}));
}

TEST_F(ReferralControllerTest, ALaterFailedPageIsSilentAndAskedForAgain) {
  openAndLoad();
  sf.backend().queue("GET", "/referral/records", Backend::error(500, "INTERNAL", "boom"));
  controller->loadMore();
  ASSERT_TRUE(sf.waitUntil([&] { return now().footer == Footer::loadMore; }));
  sf.settle();
  EXPECT_EQ(now().rows.size(), 20u);
  EXPECT_EQ(now().phase, Phase::shown);
  controller->loadMore();
  ASSERT_TRUE(sf.waitUntil([&] { return now().rows.size() == 40; }));
  // The page number moves on only after a success: page 2 fails and is asked for again, rather
  // than skipped for page 3.
  EXPECT_EQ(pagesAsked(), (std::vector<int>{1, 2, 2}));
}

TEST_F(ReferralControllerTest, AFailedProgrammeShowsTheRetryWhichKeepsTheRecords) {
  sf.backend().queue("GET", "/referral/me", Backend::error(500, "INTERNAL", "boom"));
  open();
  ASSERT_TRUE(sf.waitUntil([&] { return now().phase == Phase::error; }));
  // Records are asked for only once the programme has loaded. The queued error serves one request,
  // so the retry gets the routed answer and the records follow it.
  EXPECT_EQ(recordRequests(), 0);
  controller->retry();
  ASSERT_TRUE(sf.waitUntil([&] { return now().rows.size() == 20; }));
  EXPECT_EQ(now().phase, Phase::shown);
}

TEST_F(ReferralControllerTest, ACopyMarksOnlyItsOwnButtonForTwoSeconds) {
  openAndLoad();
  controller->copyCode();
  sf.settle();
  EXPECT_EQ(clipboard.text, "TALPEX7");
  EXPECT_TRUE(now().codeCopied);
  EXPECT_FALSE(now().linkCopied);
  // One millisecond before the limit the mark still stands, and the next millisecond clears it;
  // the clock is virtual, so both sides of the edge are exact.
  sf.advance(ReferralController::kCopiedFor - 1ms);
  EXPECT_TRUE(now().codeCopied);
  sf.advance(1ms);
  EXPECT_FALSE(now().codeCopied);

  controller->copyLink();
  sf.settle();
  EXPECT_EQ(clipboard.text, "https://talpex.example/r/TALPEX7");
  EXPECT_TRUE(now().linkCopied);
  EXPECT_FALSE(now().codeCopied);
}

TEST_F(ReferralControllerTest, TheEarliestRunningTimerClearsTheFlag) {
  openAndLoad();
  controller->copyCode();
  sf.settle();
  // The copies happen at 0 and 1500 ms. The first one's timer ends at 2000 ms and clears the mark,
  // though the second copy is only 500 ms old; at 3500 ms the second timer finds it already
  // cleared. A new copy thus does not prolong the mark.
  sf.advance(1500ms);
  controller->copyCode();
  sf.settle();
  EXPECT_TRUE(now().codeCopied);
  sf.advance(500ms);
  EXPECT_FALSE(now().codeCopied);
  sf.advance(1500ms);
  EXPECT_FALSE(now().codeCopied);
  EXPECT_EQ(clipboard.texts, (std::vector<std::string>{"TALPEX7", "TALPEX7"}));
}

TEST_F(ReferralControllerTest, ACopyAnsweredAfterThePageClosedSetsNoFlag) {
  openAndLoad();
  clipboard.holding = true;
  controller->copyCode();
  sf.settle();
  // The page closes between the copy and its answer. The text still reaches the clipboard, but the
  // answer must not change the snapshot of a closed page.
  controller->detach();
  clipboard.release();
  sf.settle();
  EXPECT_EQ(clipboard.text, "TALPEX7");
  EXPECT_FALSE(now().codeCopied);
}

TEST_F(ReferralControllerTest, AFailedCopySetsNoFlagAndSaysWhy) {
  openAndLoad();
  clipboard.failures["setText"] = std::make_exception_ptr(Error("no clipboard"));
  controller->copyCode();
  sf.settle();
  EXPECT_FALSE(now().codeCopied);
  // One failed copy writes exactly one console line, and that line carries the error's own
  // message.
  ASSERT_EQ(console.size(), 1u);
  EXPECT_NE(console[0].find("no clipboard"), std::string::npos);
}

}  // namespace referral_controller_itest
