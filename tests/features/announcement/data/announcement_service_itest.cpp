// Fetching announcements from the fake backend through a real ApiClient.
#include "testing/backend_itest_support.h"

#include "app/features/announcement/data/announcement_service.h"

namespace announcement_service_itest {

using namespace talpex;
using namespace talpex::apitest;

namespace {

Json element(std::int64_t id) {
  return {{"id", id}, {"title", "T"}, {"content", "C"}, {"created_at", "2024-01-02T03:04:05Z"}};
}

// Members are built in order: `client` needs `env`, and `service` needs `client`. The callbacks
// capture `this`, so a Fixture must stay where it was created.
struct Fixture {
  Env env;
  std::shared_ptr<ApiClient> client = env.client();
  AnnouncementService service{client, {[this] { return env.prefs; }, [this](const std::string& line) {
                                         env.console.push_back(line);
                                       }}};

  // The reply is captured by value, so repeated requests get the same answer.
  void reply(FakeBackend::Reply r) {
    env.fake->route("GET", "/announcements",
                    [r](const FakeBackend::Request&, const FakeBackend::Params&) { return r; });
  }
  // Dereferences the result directly, so it relies on fetchAnnouncements ending without an
  // exception even when the backend fails.
  std::vector<Announcement> fetch() {
    return *await(env, service.fetchAnnouncements(Locale{"zh", "Hant", "TW"})).value;
  }
};

}  // namespace

TEST(AnnouncementService, FetchesForTheLinuxPlatformAndLanguageTagWithoutDismissedOnes) {
  Fixture f;
  f.reply(FakeBackend::envelope(200, "ok", Json{{"announcements", Json::array({element(4), element(8), element(6)})}}));
  // Dismissed ids are stored as text: "8" has to match the numeric id 8, leaving 4 and 6.
  f.env.prefs->put(AnnouncementService::dismissedKey, Json::array({"8"}));
  const auto active = *await(f.env, f.service.getActiveAnnouncements(Locale{"zh", "Hant", "TW"})).value;
  ASSERT_EQ(active.size(), 2u);
  EXPECT_EQ(active[0].id, 4);
  EXPECT_EQ(active[1].id, 6);
  // The language, script and region parts are joined with hyphens. Empty parts leave no stray
  // hyphen, as the plain "en" below shows.
  EXPECT_EQ(f.env.fake->requests().at(0).target, "/announcements?platform=linux&locale=zh-Hant-TW");
  EXPECT_EQ(AnnouncementService::queryParameters(Locale{"en", "", ""}),
            (std::vector<std::pair<std::string, std::string>>{{"platform", "linux"}, {"locale", "en"}}));
}

TEST(AnnouncementService, EveryFailureIsAnEmptyListAndOneDebugLine) {
  struct Case {
    FakeBackend::Reply reply;
    bool debugLine;
  };
  // One record without its date spoils the whole answer: element(1) is valid, yet the list comes
  // back empty.
  auto withoutDate = element(2);
  withoutDate.erase("created_at");
  const std::vector<Case> cases = {
      {FakeBackend::envelope(200, "ok", nullptr), false},
      {FakeBackend::envelope(401, "ok", Json::object()), false},
      {FakeBackend::envelope(200, "ok", Json{{"announcements", Json::array({element(1), withoutDate})}}), true},
      {FakeBackend::envelope(200, "ok", Json{{"announcements", "none"}}), true},
      {FakeBackend::raw(200, "text/plain", "maintenance"), true},
      {FakeBackend::error(503, "DOWN", "down"), true},
  };
  for (const auto& c : cases) {
    // A fresh fixture per case keeps one case's console lines from counting for the next. Null
    // data and a 401 are expected to stay quiet.
    Fixture f;
    f.reply(c.reply);
    EXPECT_TRUE(f.fetch().empty());
    EXPECT_EQ(f.env.said("Failed to fetch announcements: "), c.debugLine) << c.reply.body;
  }
}

}  // namespace announcement_service_itest
