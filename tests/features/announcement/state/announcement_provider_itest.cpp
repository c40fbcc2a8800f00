// The announcement state against the fake backend through a real ApiClient:
// a build per locale in effect, and results that land only under their epoch.
#include "testing/backend_itest_support.h"

#include <map>

#include "app/features/announcement/state/announcement_provider.h"
#include "app/platform/linux/launch_at_startup.h"
#include "testing/fixed_system_locales.h"

namespace announcement_provider_itest {

using namespace talpex;
using namespace talpex::apitest;

namespace {

Json element(std::int64_t id) {
  return {{"id", id}, {"title", "T"}, {"content", "C"}, {"created_at", "2024-01-02T03:04:05Z"}};
}

FakeBackend::Reply listOf(std::vector<std::int64_t> ids) {
  Json list = Json::array();
  for (auto id : ids) list.push_back(element(id));
  return FakeBackend::envelope(200, "ok", Json{{"announcements", list}});
}

Task<bool> ended(Task<void> task) {
  co_await std::move(task);
  co_return true;
}

// The failure of a Task<void> run on the fixture's loop; null when it ended well.
std::exception_ptr failureOf(Env& env, Task<void> task) { return await(env, ended(std::move(task))).error; }

// Each locale's list: en [1], zh [2], de [3]; a held answer waits for `enGate`.
struct Fixture {
  explicit Fixture(std::vector<std::string> systemTags = {"en_US"}) : system(std::move(systemTags)) {
    testkit::runTask(env.io, settings.init());
    locale = std::make_shared<LocaleNotifier>(settings, system);
    env.fake->route("GET", "/announcements",
                    [gate = enGate](const FakeBackend::Request& r, const FakeBackend::Params&) {
                      static const std::map<std::string, std::vector<std::int64_t>> byLocale = {
                          {"en", {1}}, {"zh", {2}}, {"de", {3}}};
                      std::string tag;
                      for (const auto& [k, v] : r.query) {
                        if (k == "locale") tag = v;
                      }
                      auto reply = listOf(byLocale.count(tag) ? byLocale.at(tag) : std::vector<std::int64_t>{});
                      return tag == "en" ? reply.after(gate) : reply;
                    });
  }
  ~Fixture() { enGate->open(); }

  std::shared_ptr<AnnouncementNotifier> create() {
    auto n = AnnouncementNotifier::create(service, locale, env.ex);
    watch = n->state().listen(
        [this](const auto&, const AnnouncementNotifier::State& next) { seen.push_back(describe(next)); });
    return n;
  }
  static std::string describe(const AnnouncementNotifier::State& s) {
    if (s.isLoading()) return "loading";
    if (s.hasError()) return "error";
    std::string out = "data";
    for (const auto& a : s.value()) out += " " + std::to_string(a.id);
    return out;
  }
  // Runs the loop until `n` loads have ended (each reads the dismissed ids once, last).
  void loadsEnded(int n) {
    EXPECT_TRUE(testkit::pumpUntil(env.io, [&] { return dismissedReads >= n; })) << dismissedReads;
  }
  void requested(int n) {
    EXPECT_TRUE(env.arrived([&](const auto&) { return env.fake->count("GET", "/announcements") >= n; }));
  }
  void setLocale(const std::string& code) { EXPECT_FALSE(failureOf(env, locale->setLocale(code))); }

  Env env;
  std::shared_ptr<FakeBackend::Gate> enGate = std::make_shared<FakeBackend::Gate>();
  int dismissedReads = 0;
  std::shared_ptr<AnnouncementService> service = std::make_shared<AnnouncementService>(
      env.client(), AnnouncementService::Options{[this] {
                                                   ++dismissedReads;
                                                   return env.prefs;
                                                 },
                                                 [this](const std::string& l) { env.console.push_back(l); }});
  testkit::TempDir tmp;
  LaunchAtStartup launch{tmp / "autostart"};
  SettingsService settings{[this] { return env.prefs; }, env.protection, launch};
  testkit::FixedSystemLocales system;
  std::shared_ptr<LocaleNotifier> locale;
  std::vector<std::string> seen;
  ListenHandle watch;
};

}  // namespace

TEST(AnnouncementNotifier, BuildsAtCreationAndAtEachChangeOfTheLocaleInEffect) {
  Fixture f({"de_DE.UTF-8"});
  const auto notifier = f.create();
  EXPECT_TRUE(notifier->state().get().isLoading());
  f.loadsEnded(1);
  f.setLocale("zh");
  f.loadsEnded(2);
  f.setLocale("system");
  f.loadsEnded(3);
  // The system gives de already: the locale in effect does not change, no build starts
  // (a build shows loading at once).
  f.setLocale("de");
  EXPECT_EQ(f.seen, (std::vector<std::string>{"data 3", "loading", "data 2", "loading", "data 3"}));
  std::vector<std::string> targets;
  for (const auto& r : f.env.fake->requests()) {
    if (r.path == "/announcements") targets.push_back(r.target);
  }
  EXPECT_EQ(targets, (std::vector<std::string>{"/announcements?platform=linux&locale=de",
                                               "/announcements?platform=linux&locale=zh",
                                               "/announcements?platform=linux&locale=de"}));
}

TEST(AnnouncementNotifier, ABuildHeldAcrossALocaleChangeNeverLands) {
  Fixture f;
  const auto notifier = f.create();
  f.requested(1);
  f.setLocale("zh");
  f.loadsEnded(1);
  EXPECT_EQ(Fixture::describe(notifier->state().get()), "data 2");
  // The held load now ends, and fails: neither its list nor its failure lands.
  f.env.prefs->put(AnnouncementService::dismissedKey, "broken");
  f.enGate->open();
  f.loadsEnded(2);
  EXPECT_EQ(f.seen, (std::vector<std::string>{"loading", "data 2"}));
}

TEST(AnnouncementNotifier, ARefreshLandsOnlyForTheSameLocale) {
  Fixture f;
  f.enGate->open();
  const auto notifier = f.create();
  f.loadsEnded(1);
  // Same locale: the new list lands.
  f.env.fake->queue("GET", "/announcements", listOf({1, 4}));
  EXPECT_FALSE(failureOf(f.env, notifier->refresh()));
  EXPECT_EQ(Fixture::describe(notifier->state().get()), "data 1 4");

  // Held across a change to zh: the rebuild's list stays.
  auto gate = std::make_shared<FakeBackend::Gate>();
  f.env.fake->queue("GET", "/announcements", listOf({7}).after(gate));
  auto done = std::make_shared<bool>(false);
  spawn::start(f.env.ex, spawn::invoke([notifier, done]() -> Task<void> {
                 auto refresh = notifier->refresh();
                 co_await std::move(refresh);
                 *done = true;
               }));
  f.requested(3);
  f.setLocale("zh");
  f.loadsEnded(3);
  gate->open();
  EXPECT_TRUE(testkit::pumpUntil(f.env.io, [&] { return *done; }));
  EXPECT_EQ(f.seen, (std::vector<std::string>{"data 1", "loading", "data 1 4", "loading", "loading", "data 2"}));
}

TEST(AnnouncementNotifier, AFailedLoadThatWouldLandGivesTheErrorForm) {
  Fixture f;
  f.enGate->open();
  f.env.prefs->put(AnnouncementService::dismissedKey, "broken");
  const auto notifier = f.create();
  f.loadsEnded(1);
  ASSERT_TRUE(notifier->state().get().hasError());
  EXPECT_NE(notifier->state().get().errorText().find("TypeError"), std::string::npos);

  // A refresh passes the failure on as well as showing it.
  const auto failure = failureOf(f.env, notifier->refresh());
  ASSERT_TRUE(failure);
  EXPECT_THROW(std::rethrow_exception(failure), TypeError);
  EXPECT_TRUE(notifier->state().get().hasError());

  f.env.prefs->put(AnnouncementService::dismissedKey, Json::array({"1"}));
  EXPECT_FALSE(failureOf(f.env, notifier->refresh()));
  EXPECT_EQ(Fixture::describe(notifier->state().get()), "data");
}

}  // namespace announcement_provider_itest
