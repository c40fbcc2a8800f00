// The announcement dialogs over the real state container (the seen set in
// the preferences of a temp folder, the sign-on token from FakeBackend) with
// a recording URL handler: what they mark seen, how they close, the row
// that opens a detail, the action's addresses, and the sign-in page closing
// an open dialog.
#include "app/ui/announcements/announcement_dialogs.h"

#include <gtest/gtest.h>

#include "app/core/utils/preferences_facility.h"
#include "app/ui/announcements/announcement_header.h"
#include "app/ui/shell/root_navigator.h"
#include "testing/fake_url_launcher.h"
#include "testing/state_fixture.h"

namespace announcement_dialogs_test {

using namespace talpex;
using testkit::FakeBackend;
using Kind = AnnouncementDialogSnapshot::Kind;

constexpr const char* kSite = "https://site.test";

// The defaults make an announcement without an action. The action type and the address are
// separate, so a test can give one without the other.
Announcement item(std::int64_t id, std::string type = "info", std::string actionType = "none",
                  std::optional<std::string> url = std::nullopt) {
  Announcement a;
  a.id = id;
  a.title = "News " + std::to_string(id);
  a.content = "...";
  a.type = std::move(type);
  a.actionType = std::move(actionType);
  a.actionUrl = std::move(url);
  return a;
}

class AnnouncementDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    answerToken(FakeBackend::envelope(200, "ok", Json{{"ssoToken", "sso-1"}}));
    AnnouncementDialogs::Options o;
    o.state = &sf.container();
    o.urls = &urls;
    o.siteUrl = kSite;
    o.console = [this](const std::string& line) { console.push_back(line); };
    dialogs = AnnouncementDialogs::create(std::move(o));
    // The seen set has loaded.
    sf.settle();
  }
  void TearDown() override {
    // Closing completes the tasks of dialogs a test left open, and settling lets them finish while
    // the container still exists.
    dialogs->closeAll();
    sf.settle();
  }
  void answerToken(FakeBackend::Reply reply) {
    // The reply is captured by value, so each request gets the same one. Calling this again later
    // in a test changes the answer for the tokens that follow.
    sf.backend().route("POST", "/auth/sso-token",
                       [reply](const FakeBackend::Request&, const FakeBackend::Params&) { return reply; });
  }
  const AnnouncementDialogSnapshot& open() const { return dialogs->snapshot().get(); }
  const AnnouncementSeenNotifier::State& seen() { return sf.container().announcementSeen()->state().get(); }
  // The address the action of an announcement with this URL opens.
  std::vector<std::string> actionOf(std::optional<std::string> url) {
    // Drops the addresses of earlier calls, so the result holds only what this action opened.
    urls.urls.clear();
    // Started rather than run to its end, because the task completes only when the dialog closes,
    // and here viewDetails() is what closes it.
    auto done = sf.start(dialogs->showDetail(item(1, "info", "url", std::move(url))));
    sf.settle();
    dialogs->viewDetails();
    sf.settle();
    EXPECT_TRUE(done->done);
    return urls.urls;
  }

  // Declared before the dialogs and so destroyed after them: their options point to the container,
  // to the URL handler and, through the console callback, to this fixture.
  testkit::StateFixture sf;
  testkit::FakeUrlLauncher urls;
  std::vector<std::string> console;
  std::shared_ptr<AnnouncementDialogs> dialogs;
};

TEST_F(AnnouncementDialogsTest, TheListMarksEveryShownIdAndTheDotGoesInTheSameRound) {
  // Id 1 is seen beforehand and id 2 is not, so the dot is on until the list opens.
  sf.run(sf.container().announcementSeen()->markSeen({1}));
  const auto list = AnnouncementNotifier::State::data({item(1), item(2)});
  ASSERT_TRUE(announcement_header::state(list, seen()).unread);
  // The dot is read again in the very round the dialog is published.
  std::vector<bool> dotWhenOpened;
  // Works out the dot inside the notification itself. If the ids were marked only after the dialog
  // was published, this would record true, even though the dot would go a moment later.
  auto watch = dialogs->snapshot().listen([&](const auto&, const AnnouncementDialogSnapshot& next) {
    if (next.kind == Kind::list) dotWhenOpened.push_back(announcement_header::state(list, seen()).unread);
  });
  auto done = sf.start(dialogs->showList({item(1), item(2)}));
  sf.settle();
  EXPECT_EQ(dotWhenOpened, std::vector<bool>{false});
  EXPECT_EQ(open().kind, Kind::list);
  ASSERT_EQ(open().rows.size(), 2u);
  EXPECT_EQ(open().rows[1].id, 2);
  EXPECT_FALSE(done->done);
  dialogs->close();
  sf.settle();
  EXPECT_TRUE(done->done);
  EXPECT_EQ(open().kind, Kind::none);
  // Stored, also for the next run.
  EXPECT_EQ(sf.run(sf.container().announcementService()->getSeenIds()), (std::set<std::int64_t>{1, 2}));
}

TEST_F(AnnouncementDialogsTest, ARowClosesTheListAndOpensItsDetailInItsPlace) {
  auto list = sf.start(dialogs->showList({item(1), item(2, "warning")}));
  sf.settle();
  std::vector<Kind> kinds;
  auto watch =
      dialogs->snapshot().listen([&](const auto&, const AnnouncementDialogSnapshot& next) { kinds.push_back(next.kind); });
  // The list's task ends with the list and does not wait for the detail. The snapshot passes
  // through none on the way, so the two dialogs are never shown as one changing into the other.
  dialogs->pickRow(2);
  sf.settle();
  EXPECT_TRUE(list->done);
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::none, Kind::detail}));
  ASSERT_TRUE(open().detail.has_value());
  EXPECT_EQ(open().detail->id, 2);
  EXPECT_FALSE(open().actionAllowed);
  // An id the list does not hold does nothing.
  dialogs->pickRow(7);
  EXPECT_EQ(open().kind, Kind::detail);
}

TEST_F(AnnouncementDialogsTest, EveryWayOfClosingCompletesTheTask) {
  struct Case {
    const char* what;
    std::function<void(AnnouncementDialogs&)> close;
  };
  RootNavigator navigator;
  // Joins the navigator to the dialogs: its hook closes whatever is open before the sign-in page
  // takes over, which the third case relies on.
  navigator.beforeSignInPage([this] { dialogs->closeAll(); });
  const std::vector<Case> cases = {
      {"understood or the dim layer", [](AnnouncementDialogs& d) { d.close(); }},
      {"view details", [](AnnouncementDialogs& d) { d.viewDetails(); }},
      {"the sign-in page replaces every page", [&](AnnouncementDialogs&) { navigator.replaceAllWithLogin(); }},
  };
  // The cases share one dialogs object, so each must end at none before the next one opens its
  // detail.
  for (const auto& c : cases) {
    auto done = sf.start(dialogs->showDetail(item(3, "promotion", "url", "/promo")));
    sf.settle();
    EXPECT_EQ(open().kind, Kind::detail) << c.what;
    EXPECT_TRUE(open().actionAllowed) << c.what;
    c.close(*dialogs);
    sf.settle();
    EXPECT_TRUE(done->done) << c.what;
    EXPECT_EQ(open().kind, Kind::none) << c.what;
  }
}

TEST_F(AnnouncementDialogsTest, TheActionsAddresses) {
  struct Case {
    const char* what;
    std::optional<std::string> url;
    std::vector<std::string> opened;
  };
  // Absolute addresses open as they are, without the token. Anything else goes through the site's
  // sign-on page as an encoded redirect: in "/promo?a=1&b=2" the "?", "=" and "&" become %3F, %3D
  // and %26, while slashes stay. Left bare, "&b=2" would be read as a parameter of the sign-on
  // page.
  const std::vector<Case> cases = {
      {"absolute, unchanged", "https://x.test/a?b=1", {"https://x.test/a?b=1"}},
      {"http too", "http://x.test", {"http://x.test"}},
      {"capitals are a site path", "HTTPS://x.test/a", {"https://site.test/sso?token=sso-1&redirect=HTTPS%3A//x.test/a"}},
      {"a query's \"&\" stays inside the redirect", "/promo?a=1&b=2",
       {"https://site.test/sso?token=sso-1&redirect=/promo%3Fa%3D1%26b%3D2"}},
      {"an empty address: an empty redirect", "", {"https://site.test/sso?token=sso-1&redirect="}},
  };
  for (const auto& c : cases) EXPECT_EQ(actionOf(c.url), c.opened) << c.what;
}

TEST_F(AnnouncementDialogsTest, ARefusedTokenOpensTheSitePageWithOneSlash) {
  // Without a token the sign-on page is skipped and the address is appended to the site's own.
  // "promo/spring" gains a slash, "/promo" keeps its one, and the address in capitals remains a
  // path of the site.
  answerToken(FakeBackend::envelope(500, "no token today"));
  EXPECT_EQ(actionOf("promo/spring"), std::vector<std::string>{"https://site.test/promo/spring"});
  EXPECT_EQ(actionOf("/promo"), std::vector<std::string>{"https://site.test/promo"});
  EXPECT_EQ(actionOf("HTTPS://x.test/a"), std::vector<std::string>{"https://site.test/HTTPS://x.test/a"});
  // Not shown: only the console hears it.
  EXPECT_FALSE(console.empty());
  // A desktop that refuses the direct page too ends quietly.
  urls.accept = false;
  // The handler records the address although it refuses it. One entry means that nothing else is
  // tried, and actionOf() also checks that the dialog still closed.
  EXPECT_EQ(actionOf("/promo").size(), 1u);
}

TEST_F(AnnouncementDialogsTest, WithoutAnActionViewDetailsDoesNothing) {
  // Three ways to have no action: type "none", type "url" with no address at all, and an address
  // under a type other than "url". An empty address is different from a missing one: it does count
  // as an action.
  for (const auto& a : {item(4), item(5, "info", "url"), item(6, "info", "link", "/x")}) {
    auto done = sf.start(dialogs->showDetail(a));
    sf.settle();
    EXPECT_FALSE(open().actionAllowed) << a.id;
    dialogs->viewDetails();
    sf.settle();
    // The dialog stays open and its task pending, so it has to be closed by hand before the next
    // announcement is shown.
    EXPECT_FALSE(done->done) << a.id;
    EXPECT_TRUE(urls.urls.empty());
    dialogs->close();
    sf.settle();
    EXPECT_TRUE(done->done);
  }
}

}  // namespace announcement_dialogs_test
