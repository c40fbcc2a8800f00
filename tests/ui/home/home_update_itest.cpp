// The home screen's update offers (once per run, put off for 24 h, forced
// ones again; the 12-hour mark shared with the sign-in screen), the notes
// fetched again in a new language, and the announcement pop-up rules.
#include <gtest/gtest.h>

#include "app/ui/announcements/announcement_dialogs.h"
#include "testing/update_release_rig.h"
#include "tests/ui/home/home_fixture.h"

namespace talpex::hometest {
namespace home_update_itest {
namespace {

// The tests script the backend's answers through fixture members such as version, announcements
// and device, open the page, and then read what it shows or count the requests it sent. An answer
// has to be in place before the opening or refresh that is meant to fetch it. SetUp signs in and
// turns automatic connection off first, so no tunnel start mixes with the checks. Waits run on the
// virtual clock, and settle lets started work finish before a result is compared. Tests that need
// a different dialog callback build the page from homeParts() themselves.
class HomeUpdates : public HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    signIn();
    sf.run(sf.settings().setAutoConnect(false));
  }
  // Counts from the start of the test, so the check made on opening is included. Tests that look
  // at a later check take a baseline first and compare the difference.
  int versionChecks() { return sf.backend().count("GET", "/version"); }
  // With "once" an announcement pops up only while unseen; "every_login" pops up even when seen.
  // The title is derived from the id, and the other fields are the same for all.
  static Json announcement(std::int64_t id, const std::string& popup = "once") {
    return Json{{"id", id},
                {"title", "News " + std::to_string(id)},
                {"content", "..."},
                {"created_at", "2024-03-01T10:00:00Z"},
                {"popup_mode", popup}};
  }
};

TEST_F(HomeUpdates, AnUpdateIsOfferedOnceAndPutOffByTheLaterAction) {
  version = Json{{"version", "9.9.9"}, {"forceUpdate", false}, {"downloadUrl", "https://dl.test/app"}};
  openHome();
  ASSERT_TRUE(shown().update.has_value());
  EXPECT_EQ(shown().update->version, "9.9.9");
  EXPECT_FALSE(shown().update->forced);
  // Putting off does two things: it clears the offer on screen and stores the version as the
  // ignored one, which the preference read below confirms.
  home->updateLater();
  sf.settle();
  EXPECT_FALSE(shown().update.has_value());
  EXPECT_EQ(preferences_facility::instance()->getString(UpdatePromptPolicy::ignoredVersionKey), "9.9.9");
  // The next due check, 12 hours on, asks again and offers nothing.
  const int checks = versionChecks();
  sf.advance(HomeController::kUpdateCheckEvery);
  sf.settle();
  EXPECT_EQ(versionChecks(), checks + 1);
  EXPECT_FALSE(shown().update.has_value());
  // Nor after the 24 hours: it was offered in this run already.
  sf.advance(HomeController::kUpdateCheckEvery);
  sf.settle();
  EXPECT_FALSE(shown().update.has_value());
}

TEST_F(HomeUpdates, AForcedUpdateIsOfferedAtEveryDueCheckUnlessItStillShows) {
  version = Json{{"version", "9.9.9"}, {"forceUpdate", true}, {"downloadUrl", "https://dl.test/app"}};
  openHome();
  ASSERT_TRUE(shown().update.has_value());
  EXPECT_TRUE(shown().update->forced);
  // Still shown: the next check changes nothing.
  sf.advance(HomeController::kUpdateCheckEvery);
  sf.settle();
  EXPECT_TRUE(shown().update.has_value());
  // For a forced update this only closes the offer. The next due check brings it back, where the
  // optional one in the test above stays away.
  home->updateLater();
  EXPECT_FALSE(shown().update.has_value());
  sf.advance(HomeController::kUpdateCheckEvery);
  sf.settle();
  EXPECT_TRUE(shown().update.has_value());
}

TEST_F(HomeUpdates, TheTwelveHourMarkIsSharedByTheWholeProcess) {
  version = Json{{"version", "9.9.9"}, {"forceUpdate", false}, {"downloadUrl", "https://dl.test/app"}};
  // The sign-in screen checked a moment ago.
  UpdatePromptPolicy::markCheckAttempt();
  // The mark was set before the page existed, so the check on opening finds it fresh and sends no
  // request at all. That is why the count below is an absolute 0 and not a difference.
  openHome();
  EXPECT_EQ(versionChecks(), 0);
  EXPECT_FALSE(shown().update.has_value());
  // Focus and resume ask only when due.
  native.window.raise(WindowEvent::Kind::focus);
  sf.settle();
  EXPECT_EQ(versionChecks(), 0);
  // Twelve hours after the mark the check is due again. It sends the first request of this test,
  // and the version can be offered because this run has not offered it yet.
  sf.advance(HomeController::kUpdateCheckEvery);
  sf.settle();
  EXPECT_EQ(versionChecks(), 1);
  EXPECT_TRUE(shown().update.has_value());
}

TEST_F(HomeUpdates, ANewLanguageFetchesTheShownVersionsNotesAgain) {
  version = Json{{"version", "9.9.9"}, {"forceUpdate", false}, {"downloadUrl", "https://dl.test/app"}};
  openHome();
  ASSERT_TRUE(shown().update.has_value());
  const int checks = versionChecks();
  sf.run(sf.container().locale()->setLocale("de"));
  sf.settle();
  ASSERT_EQ(versionChecks(), checks + 1);
  const auto requests = sf.backend().requests();
  // Searched from the back, because the check made on opening is in the list too and carries the
  // earlier language. The assertion on the count above guarantees a match, so last can be
  // dereferenced.
  const auto last = std::find_if(requests.rbegin(), requests.rend(),
                                 [](const FakeBackend::Request& r) { return r.path == "/version"; });
  EXPECT_NE(std::find(last->query.begin(), last->query.end(), std::make_pair(std::string("locale"), std::string("de"))),
            last->query.end());
  EXPECT_TRUE(shown().update.has_value());
  // Without an offer a language change asks nothing.
  home->updateLater();
  sf.run(sf.container().locale()->setLocale("fr"));
  sf.settle();
  EXPECT_EQ(versionChecks(), checks + 1);
}

TEST_F(HomeUpdates, AnUnseenAnnouncementPopsUpOncePerPage) {
  announcements = Json::array({announcement(7)});
  openHome();
  EXPECT_EQ(details, (std::vector<std::int64_t>{7}));
  // A refresh brings another: the first one not popped yet pops up.
  announcements = Json::array({announcement(7), announcement(8)});
  sf.run(sf.container().announcements()->refresh());
  sf.settle();
  // The ids are kept in the order they popped up, so {7, 8} also shows that 7, still in the
  // answer, did not pop a second time.
  EXPECT_EQ(details, (std::vector<std::int64_t>{7, 8}));
  sf.run(sf.container().announcements()->refresh());
  sf.settle();
  EXPECT_EQ(details.size(), 2u);
}

TEST_F(HomeUpdates, EveryLoginAnnouncementsPopUpOncePerPageEvenWhenSeen) {
  // Both ids are seen before the page opens. That holds back 5, which pops up once, but not 6,
  // whose mode ignores the seen set.
  sf.run(sf.container().announcementSeen()->markSeen({5, 6}));
  announcements = Json::array({announcement(5), announcement(6, "every_login")});
  openHome();
  EXPECT_EQ(details, (std::vector<std::int64_t>{6}));
  sf.run(sf.container().announcements()->refresh());
  sf.settle();
  EXPECT_EQ(details, (std::vector<std::int64_t>{6}));
  // A new page (a new sign-in) pops it again.
  home->detach();
  // The ids already popped are remembered by the page's controller, so a new one starts with none
  // and shows 6 again.
  openHome();
  EXPECT_EQ(details, (std::vector<std::int64_t>{6, 6}));
}

TEST_F(HomeUpdates, NothingPopsUpWhileACardIsShown) {
  // Set before opening, so the device limit card is already up when the announcement arrives.
  device = Json{{"allowed", false}, {"deviceLimit", 2}};
  openHome();
  ASSERT_TRUE(shown().deviceLimit.has_value());
  announcements = Json::array({announcement(9)});
  sf.run(sf.container().announcements()->refresh());
  sf.settle();
  EXPECT_TRUE(details.empty());
  home->dismissDeviceLimit();
  // While the card was up, 9 was not recorded as popped. This refresh can therefore still show it;
  // had it been used up then, it would never appear on this page.
  sf.run(sf.container().announcements()->refresh());
  sf.settle();
  EXPECT_EQ(details, (std::vector<std::int64_t>{9}));
}


TEST_F(HomeUpdates, TheDialogKeepsDownloadingWhenANewLanguageSwapsTheNotes) {
  testkit::UpdateReleaseRig rig(sf.backend(), sf.tls(), sf.dir() / "update");
  // The update services get the virtual clock, so the 500 ms before the exit at the end pass
  // through advance and not in real time.
  updates = std::make_shared<UpdateServices>(sf.container(), rig.options(&sf.clock()));
  version = rig.record(testkit::UpdateReleaseRig::Release{});
  // The installer's reply waits at this gate. It keeps the download in progress at 0 percent while
  // the language changes; without it the download could finish first and the test would prove
  // nothing.
  const auto gate = std::make_shared<FakeBackend::Gate>();
  rig.serveInstaller({rig.installerReply().after(gate)});
  openHome();
  ASSERT_TRUE(shown().update.has_value());
  EXPECT_EQ(shown().update->updateLog, "notes in en");
  EXPECT_FALSE(shown().update->dialog.downloading);
  home->updateNow();
  ASSERT_TRUE(sf.waitUntil([&] { return sf.backend().count("GET", testkit::UpdateReleaseRig::kInstallerPath) == 1; }));
  EXPECT_TRUE(shown().update->dialog.downloading);
  EXPECT_EQ(shown().update->dialog.statusText, UiText::of("downloadingWithPercent", {{"percent", "0"}}));
  // The change fetches the release notes again. Only the text may be replaced: the offer's dialog
  // state has to survive, or a running download would vanish from the screen.
  sf.run(sf.container().locale()->setLocale("de"));
  sf.settle();
  EXPECT_EQ(shown().update->updateLog, "notes in de");
  EXPECT_TRUE(shown().update->dialog.downloading);
  gate->open();
  ASSERT_TRUE(sf.waitUntil([&] { return rig.spawned.size() == 1; }));
  EXPECT_EQ(shown().update->dialog.statusText, UiText::of("preparingInstall"));
  sf.advance(500ms);
  EXPECT_EQ(rig.exits, 1);
}

TEST_F(HomeUpdates, ThePopUpWaitsForItsDetailToClose) {
  AnnouncementDialogs::Options o;
  o.state = &sf.container();
  o.urls = &native.urls;
  auto dialogs = AnnouncementDialogs::create(std::move(o));
  announcements = Json::array({announcement(7), announcement(8)});
  auto parts = homeParts();
  // The real dialogs take the place of the fixture's recorder. The task from showDetail stays
  // pending until close(), and that is what the page waits for. The callback holds its own share
  // of the dialogs, so they live as long as it does.
  parts.showAnnouncementDetail = [dialogs](Announcement a) { return dialogs->showDetail(std::move(a)); };
  home = HomeController::create(std::move(parts));
  home->firstFrame();
  sf.settle();
  ASSERT_TRUE(dialogs->snapshot().get().detail.has_value());
  EXPECT_EQ(dialogs->snapshot().get().detail->id, 7);
  // The header's dot follows the seen set: 8 is still unseen.
  EXPECT_TRUE(shown().announcementHeader.unread);
  // A refresh while the detail is open pops nothing more.
  sf.run(sf.container().announcements()->refresh());
  sf.settle();
  EXPECT_EQ(dialogs->snapshot().get().detail->id, 7);
  // Only 7 is recorded, so the refresh during the open detail did not use up 8.
  EXPECT_EQ(HomeControllerPeer::autoPopped(*home), (std::set<std::int64_t>{7}));
  dialogs->close();
  sf.settle();
  // Closed: the next refresh pops the other one.
  sf.run(sf.container().announcements()->refresh());
  sf.settle();
  ASSERT_TRUE(dialogs->snapshot().get().detail.has_value());
  EXPECT_EQ(dialogs->snapshot().get().detail->id, 8);
  // Showing 8 has marked it seen as well, so the dot goes out while the detail is still open.
  EXPECT_FALSE(shown().announcementHeader.unread);
  dialogs->close();
  sf.settle();
}

TEST_F(HomeUpdates, TheHeaderOpensTheDetailForOneAndTheListForMore) {
  std::vector<std::vector<std::int64_t>> lists;
  announcements = Json::array({announcement(7, "every_login")});
  auto parts = homeParts();
  // Records the ids of each list asked for and finishes at once, so no open dialog holds up the
  // steps that follow.
  parts.showAnnouncementList = [&lists](std::vector<Announcement> shown) -> Task<void> {
    std::vector<std::int64_t> ids;
    for (const auto& a : shown) ids.push_back(a.id);
    lists.push_back(ids);
    co_return;
  };
  home = HomeController::create(std::move(parts));
  home->firstFrame();
  sf.settle();
  ASSERT_TRUE(shown().announcementHeader.visible);
  // The announcement popped up by itself on opening. Clearing the record leaves only what the tap
  // opens.
  details.clear();
  home->openAnnouncements(shown().announcementHeader.ids);
  sf.settle();
  EXPECT_EQ(details, (std::vector<std::int64_t>{7}));
  EXPECT_TRUE(lists.empty());
  // Drawn with two: the tap acts on those two, whatever came since.
  announcements = Json::array({announcement(7, "every_login"), announcement(8, "every_login")});
  sf.run(sf.container().announcements()->refresh());
  sf.settle();
  // A copy of the ids as drawn, {7, 8}. The next answer holds only 9, so a tap that looked at the
  // current announcements would open the detail of 9 and not the list.
  const auto drawn = shown().announcementHeader.ids;
  announcements = Json::array({announcement(9, "every_login")});
  sf.run(sf.container().announcements()->refresh());
  sf.settle();
  // The refreshes pop up details of their own, which must not be taken for the tap's result.
  details.clear();
  home->openAnnouncements(drawn);
  sf.settle();
  EXPECT_TRUE(details.empty());
  EXPECT_EQ(lists, (std::vector<std::vector<std::int64_t>>{{7, 8}}));
}

}  // namespace
}  // namespace home_update_itest
}  // namespace talpex::hometest
