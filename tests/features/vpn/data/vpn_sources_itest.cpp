// The node list and the direct-domain list against the fake backend, with
// the time limits on the virtual clock.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/core/runtime/errors.h"
#include "app/core/runtime/time_stamp.h"
#include "app/features/vpn/data/direct_domains_service.h"
#include "app/features/vpn/data/vpn_repository.h"
#include "testing/failing_preferences.h"
#include "testing/run_task.h"
#include "testing/task_outcome.h"
#include "testing/api_itest_support.h"

namespace vpn_sources_itest {

using namespace talpex;
using namespace talpex::apitest;

namespace {

using Domains = DirectDomainsService::Domains;
// Runs the node repository and the direct-domain service against a fake HTTP backend, with their
// timers on a virtual clock. A test first scripts the backend and, where needed, the cache, then
// launches a call and pumps the io context until the call ends. It then looks at the returned
// value, the number of requests, the stored preferences and the log lines. Where the order of
// events matters, a gate holds the reply while the clock moves, so no test waits for real seconds.
constexpr const char* kPath = "/config/direct-domains";

// Uses the same six keys as the small record in the node tests, so the result parses. The id also
// goes into the name and the uuid, which keeps two nodes apart.
Json nodeJson(const std::string& id) {
  return Json{{"id", id},          {"name", "Tokyo " + id}, {"address", "203.0.113.7"}, {"port", 443},
              {"protocol", "vless"}, {"vlessUuid", "uuid-" + id}};
}

// The 200 is the code inside the envelope. The HTTP status is a separate, optional last argument,
// which one case below sets to 201.
FakeBackend::Reply domainsReply(std::vector<std::string> domains) {
  return FakeBackend::envelope(200, "ok", Json{{"domains", std::move(domains)}});
}

// One service with its own backend, clock, preferences and log. The environment is declared first
// because prefs is taken from it and the service gets pointers to its clock and TLS settings;
// members are destroyed in reverse order, so this holder lets go of the service before the
// environment ends. Two callbacks capture this, so an object must not be copied or moved.
struct Sources {
  Env env;
  std::shared_ptr<Preferences> prefs = env.prefs;
  std::vector<std::string> lines;
  std::shared_ptr<DirectDomainsService> service;

  explicit Sources(std::shared_ptr<Preferences> store = nullptr) {
    // A store passed in replaces the one from the environment. The helpers below use prefs too, so
    // the test and the service look at the same store.
    if (store) prefs = std::move(store);
    DirectDomainsService::Options o;
    o.executor = env.ex;
    o.clock = &env.clock;
    // Reads the member at the time of the call, so the service gets the store that prefs holds
    // then.
    o.preferences = [this] { return prefs; };
    o.baseUrl = env.fake->baseUrl();
    o.tls = &env.tls;
    o.console = [this](const std::string& line) { lines.push_back(line); };
    service = DirectDomainsService::create(std::move(o));
  }

  int fetches() const { return env.fake->count("GET", kPath); }
  // Waits until the backend has received n requests, which can be well before their replies are
  // released.
  bool waitFetches(int n) {
    return testkit::pumpUntil(env.io, [&] { return fetches() >= n; });
  }
  bool said(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  bool saidStart(const std::string& prefix) const {
    // Searching backwards from position 0 can only match at the start of the line, so this is a
    // prefix test that does not scan the rest.
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; });
  }
  // Stores a cache as if it had been written ageMs ago by the wall clock. A negative age puts the
  // time into the future: -60 minutes gives a stamp one hour ahead.
  void cache(const std::string& text, std::int64_t ageMs) {
    prefs->put(DirectDomainsService::cacheKey, text);
    prefs->put(DirectDomainsService::cacheTimeKey, time_stamp::toEpochMs(env.clock.wallNow()) - ageMs);
  }
  // Stays nullopt until a list text has been stored, which lets the tests tell "never written"
  // from an empty list, stored as [].
  std::optional<std::string> cachedText() const { return prefs->getString(DirectDomainsService::cacheKey); }
  // Moves the clock to just before `limit` (the task must still run), then to it.
  template <typename T>
  testkit::TaskOutcome<T> endAt(const std::shared_ptr<testkit::TaskOutcome<T>>& out, Duration limit) {
    // For a limit of 3 s the clock goes to 2999 ms and then one more millisecond, so a limit that
    // is too short fails the check in between.
    env.clock.advance(limit - std::chrono::milliseconds(1));
    // Work set off by the first step has to run before done is read, or an early end would go
    // unnoticed.
    testkit::pumpUntilQuiet(env.io);
    EXPECT_FALSE(out->done) << "ended before its limit";
    env.clock.advance(std::chrono::milliseconds(1));
    return testkit::finish(env.io, out);
  }
  // One refresh to its end. The shared task is kept by name: wait() reads it when it runs.
  testkit::TaskOutcome<std::optional<Domains>> refreshed() {
    const auto refresh = service->refresh();
    return testkit::finish(env.io, testkit::launch(env.ex, refresh.wait()));
  }
  // Ends as soon as the service has an answer. A background refresh may still be running then, so
  // a test that counts requests pumps until quiet first.
  testkit::TaskOutcome<Domains> domains() { return testkit::finish(env.io, testkit::launch(env.ex, service->getDirectDomains())); }
};

// In milliseconds, the unit of the ages passed to cache().
constexpr std::int64_t kMinute = 60 * 1000;

}  // namespace

TEST(VpnRepositoryFake, NodeListRules) {
  Env env;
  auto api = env.client();
  VpnRepository repo(api);
  auto& fake = *env.fake;
  // Seven replies, used up in this order by the fetches below: one good list, two envelopes with
  // null data and four bodies of the wrong shape. Moving one means moving its check as well.
  fake.queue("GET", "/nodes", FakeBackend::envelope(200, "ok", Json{nodeJson("n1"), nodeJson("n2")}),
             FakeBackend::envelope(200, "ok", nullptr), FakeBackend::envelope(403, "Expired", nullptr),
             FakeBackend::raw(200, "application/json", R"({"nodes": []})"),
             FakeBackend::envelope(200, "ok", Json{nodeJson("n1"), Json{{"id", 5}}}),
             FakeBackend::envelope(200, "ok", Json{{"id", "n1"}}), FakeBackend::raw(200, "text/plain", "maintenance"));
  auto fetch = [&] { return testkit::finish(env.io, testkit::launch(env.ex, repo.fetchNodes())); };

  const auto good = fetch();
  ASSERT_EQ(good.errorText(), "");
  ASSERT_EQ(good.value->size(), 2u);
  EXPECT_EQ((*good.value)[0].id, "n1");
  EXPECT_EQ((*good.value)[1].id, "n2");

  // Null data is an error even with code 200. The text names the envelope's code but not its
  // message, so "Expired" does not appear in the next line's error.
  EXPECT_EQ(fetch().errorText(), "Bad state: unexpected /nodes response: code 200");
  EXPECT_EQ(fetch().errorText(), "Bad state: unexpected /nodes response: code 403");
  // The names follow the order of the last four replies. In the second, n1 is a good node, but the
  // bad one beside it fails the whole list.
  for (const char* what : {"no envelope", "one bad node", "data not a list", "text body"}) {
    SCOPED_TRACE(what);
    const auto failed = fetch();
    EXPECT_THROW(failed.rethrow(), TypeError);
  }
  for (const auto& got : fake.requests()) {
    if (got.path != "/nodes") continue;
    EXPECT_EQ(got.method, "GET");
    // The request target would also show a query string, so this proves that the list is asked for
    // without one.
    EXPECT_EQ(got.target, "/nodes");
  }
}

TEST(DirectDomainsFake, EmptyCacheWaitsThreeSecondsAndTheLateAnswerFillsTheCache) {
  Sources s;
  // The gate keeps the reply back until the wait has run out, which makes the answer late without
  // any real delay.
  auto gate = std::make_shared<FakeBackend::Gate>();
  s.env.fake->queue("GET", kPath, domainsReply({"a.cn", "b.cn"}).after(gate));

  auto first = testkit::launch(s.env.ex, s.service->getDirectDomains());
  ASSERT_TRUE(s.waitFetches(1));
  // Reaching the limit ends only the wait. The caller gets an empty list and no error, while the
  // request stays open.
  const auto answered = s.endAt(first, std::chrono::seconds(3));
  ASSERT_TRUE(answered.value.has_value()) << answered.errorText();
  EXPECT_TRUE(answered.value->empty());
  EXPECT_TRUE(s.said("DirectDomains: first fetch not ready within 3s, connecting with builtin list only"));

  // The fetch went on and fills the cache for the next build.
  gate->open();
  ASSERT_TRUE(testkit::pumpUntil(s.env.io, [&] { return s.cachedText().has_value(); }));
  EXPECT_EQ(*s.cachedText(), R"(["a.cn","b.cn"])");
  // The clock has not moved since the gate opened, so the stamp taken at the write equals the
  // present wall time exactly.
  EXPECT_EQ(s.prefs->getInt(DirectDomainsService::cacheTimeKey), time_stamp::toEpochMs(s.env.clock.wallNow()));
  EXPECT_TRUE(s.said("DirectDomains: Fetched 2 domains from API"));

  // Moves the wall clock, which the age of the cache is measured against. At 29 minutes the cache
  // is still fresh; the next test uses 31, where it is stale.
  s.env.clock.stepWall(std::chrono::minutes(29));
  EXPECT_EQ(s.domains().value, (Domains{"a.cn", "b.cn"}));
  EXPECT_TRUE(s.said("DirectDomains: Using cached 2 domains"));
  // Gives an unwanted background request time to reach the backend before the count is read.
  testkit::pumpUntilQuiet(s.env.io);
  EXPECT_EQ(s.fetches(), 1);
}

TEST(DirectDomainsFake, StaleCacheAnswersAtOnceAndRefreshesOnceInTheBackground) {
  Sources s;
  // At 31 minutes the list is too old to count as fresh but can still be handed out.
  s.cache(R"(["old.cn"])", 31 * kMinute);
  auto gate = std::make_shared<FakeBackend::Gate>();
  // With the refresh held at the gate, an immediate answer can only come from the cache, and the
  // second call is certain to fall within the running refresh.
  s.env.fake->queue("GET", kPath, domainsReply({"new.cn"}).after(gate));

  EXPECT_EQ(s.domains().value, (Domains{"old.cn"}));
  EXPECT_TRUE(s.said("DirectDomains: Using stale cache 1 domains, refreshing in background"));
  ASSERT_TRUE(s.waitFetches(1));
  // A second build during the refresh shares it.
  EXPECT_EQ(s.domains().value, (Domains{"old.cn"}));
  testkit::pumpUntilQuiet(s.env.io);
  EXPECT_EQ(s.fetches(), 1);

  gate->open();
  // The old text stays in the store until the new list has arrived, and one request is enough to
  // replace it.
  ASSERT_TRUE(testkit::pumpUntil(s.env.io, [&] { return s.cachedText() == R"(["new.cn"])"; }));
  EXPECT_EQ(s.fetches(), 1);
}

TEST(DirectDomainsFake, CacheStates) {
  struct Case {
    const char* name;
    std::string text;
    std::int64_t ageMs;
    Domains expected;
    int fetches;
    std::string line;  // a line that must have been written (a prefix)
  };
  // What can be read is used without a request: "[]" is a valid list of no domains. Empty text,
  // broken JSON and a list of numbers all count as no cache, so the call waits for the backend.
  // The expected value shows the source, as f.cn is what the backend sends.
  const Case cases[] = {
      {"time in the future counts as fresh", R"(["a.cn"])", -60 * kMinute, {"a.cn"}, 0,
       "DirectDomains: Using cached 1 domains"},
      {"empty list is a usable cache", "[]", kMinute, {}, 0, "DirectDomains: Using cached 0 domains"},
      {"invalid JSON: a blocking fetch", "not json", kMinute, {"f.cn"}, 1,
       "DirectDomains: Cache parse error: FormatException: "},
      {"not a list of texts: a blocking fetch", "[1, 2]", kMinute, {"f.cn"}, 1, "DirectDomains: Cache parse error: "},
      {"empty text is no cache", "", kMinute, {"f.cn"}, 1, "DirectDomains: Fetched 1 domains from API"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sources s;
    s.cache(c.text, c.ageMs);
    // A route answers every request, unlike a queue of single replies, so an extra fetch shows up
    // in the count and not as a missing reply.
    s.env.fake->route("GET", kPath, [](const auto&, const auto&) { return domainsReply({"f.cn"}); });
    const auto got = s.domains();
    EXPECT_EQ(got.value, c.expected) << got.errorText();
    testkit::pumpUntilQuiet(s.env.io);
    EXPECT_EQ(s.fetches(), c.fetches);
    EXPECT_TRUE(s.saidStart(c.line));
  }
}

TEST(DirectDomainsFake, OnlyAFullAnswerCounts) {
  struct Case {
    const char* name;
    FakeBackend::Reply reply;
    // Nullopt means that no list was obtained, while an empty Domains is a list that was fetched
    // and has no entries.
    std::optional<Domains> expected;
    std::string line;  // prefix of the line written, "" for none beyond the request
  };
  // HTTP status, envelope code and the shape of the data must all fit: a good list under HTTP 201
  // is refused. A missing domains key still counts as an empty list and is cached, whereas null
  // data is not. Some refusals write no line, and these cases have an empty text.
  const Case cases[] = {
      {"list", domainsReply({"a.cn", "b.cn"}), Domains{"a.cn", "b.cn"}, "DirectDomains: Fetched 2 domains from API"},
      {"no domains key", FakeBackend::envelope(200, "ok", Json::object()), Domains{},
       "DirectDomains: Fetched 0 domains from API"},
      {"envelope code 500", FakeBackend::envelope(500, "busy", nullptr), std::nullopt, ""},
      {"data null", FakeBackend::envelope(200, "ok", nullptr), std::nullopt, ""},
      {"HTML page", FakeBackend::html("<p>hi</p>"), std::nullopt, ""},
      {"HTTP 201", FakeBackend::envelope(200, "ok", Json{{"domains", {"a.cn"}}}, 201), std::nullopt, ""},
      {"HTTP 503", FakeBackend::error(503, "DOWN", "down"), std::nullopt, "DirectDomains: API error: "},
      {"domains not texts", FakeBackend::envelope(200, "ok", Json{{"domains", {1}}}), std::nullopt,
       "DirectDomains: API error: TypeError: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sources s;
    s.env.fake->queue("GET", kPath, c.reply);
    const auto got = s.refreshed();
    // There are two optionals here. The outer one says that the task ended with a value, the inner
    // one whether that value is a list; the ASSERT keeps the next line from reading an empty outer
    // one.
    ASSERT_TRUE(got.value.has_value()) << "refresh never fails: " << got.errorText();
    EXPECT_EQ(*got.value, c.expected);
    EXPECT_EQ(s.cachedText().has_value(), c.expected.has_value()) << "the cache is touched only by a list";
    if (c.line.empty()) {
      // The message is evaluated only when the check fails, which means that there is a line, so
      // front() is never called on an empty vector.
      EXPECT_TRUE(s.lines.empty()) << s.lines.front();
    } else {
      EXPECT_TRUE(s.saidStart(c.line));
    }
  }
}

TEST(DirectDomainsFake, TheWholeRequestIsLimitedToFifteenSeconds) {
  Sources s;
  // A client whose own receive limit is longer than the fetch's.
  ApiRequestClient::Options settings;
  settings.baseUrl = s.env.fake->baseUrl();
  // Both limits are twice the 15 s under test, so neither can be what ends the fetch.
  settings.connectTimeout = std::chrono::seconds(30);
  settings.receiveTimeout = std::chrono::seconds(30);
  // These are copied into the connection source, which the client may call later. TLS and clock
  // remain pointers into s.env, so s has to outlive the client.
  auto ex = s.env.ex;
  auto* tls = &s.env.tls;
  auto* clock = &s.env.clock;
  auto slow = ApiRequestClient::create(ex, settings, std::make_shared<ApiConnectionSource>([ex, tls, clock] {
                                         return HttpClient::create(ex, *tls, HttpClientOptions{}, *clock);
                                       }));
  // Has to come before refresh(), so that the fetch goes out through this client.
  s.service->setSharedClient(slow);
  // Held without a gate that could open it, so the time limit has to end this fetch.
  s.env.fake->queue("GET", kPath, FakeBackend::Reply().hold());

  const auto refresh = s.service->refresh();
  auto fetch = testkit::launch(s.env.ex, refresh.wait());
  ASSERT_TRUE(s.waitFetches(1));
  const auto got = s.endAt(fetch, std::chrono::seconds(15));
  ASSERT_TRUE(got.value.has_value()) << got.errorText();
  // Timing out is not a failure of the task: it ends normally with no list, writes a line and
  // leaves the cache empty.
  EXPECT_FALSE(got.value->has_value());
  EXPECT_TRUE(s.saidStart("DirectDomains: API error: TimeoutException after 0:00:15.000000"));
  EXPECT_FALSE(s.cachedText().has_value());
}

TEST(DirectDomainsFake, HeadersOnlyThroughTheHandedOverClient) {
  Sources s;
  auto api = s.env.client();
  const auto token = s.env.fake->issueToken("user-1", std::chrono::system_clock::now() + std::chrono::hours(1));
  // Saved before the first fetch, so the missing header in that request shows that the service's
  // own client takes no notice of a stored token.
  testkit::runTask(api->saveToken(token));
  s.env.fake->route("GET", kPath, [](const auto&, const auto&) { return domainsReply({"a.cn"}); });

  auto fetchOnce = [&] {
    const auto got = s.refreshed();
    EXPECT_TRUE(got.value && got.value->has_value()) << got.errorText();
  };
  fetchOnce();
  // The one change between the two fetches, so every difference checked below comes from the
  // client handed over here.
  s.service->setSharedClient(api->requestClient());
  fetchOnce();

  std::vector<testkit::FakeBackend::Request> fetches;
  for (const auto& got : s.env.fake->requests()) {
    if (got.path == kPath) fetches.push_back(got);
  }
  // ASSERT, since the checks below index both entries. They stand in the order of the calls: own
  // client first, shared client second.
  ASSERT_EQ(fetches.size(), 2u);
  EXPECT_FALSE(fetches[0].header("Authorization").has_value());
  EXPECT_FALSE(fetches[0].header("X-HWID").has_value());
  EXPECT_EQ(fetches[0].target, kPath);
  EXPECT_EQ(fetches[1].header("Authorization"), "Bearer " + token);
  EXPECT_EQ(fetches[1].header("X-HWID"), testkit::runTask(s.env.identity.getHeaders())->at("X-HWID"));
  EXPECT_EQ(fetches[1].localAddress, "127.0.0.2") << "through the edge layer's channel";
}

TEST(DirectDomainsFake, AFailedCacheWriteKeepsTheFetchedList) {
  // This store fails when the service writes its cache. The error is only logged, and the caller
  // still gets the list that was fetched.
  Sources s(std::make_shared<testkit::FailingPreferences>());
  s.env.fake->route("GET", kPath, [](const auto&, const auto&) { return domainsReply({"a.cn", "b.cn"}); });
  const auto got = s.domains();
  EXPECT_EQ(got.value, (Domains{"a.cn", "b.cn"})) << got.errorText();
  EXPECT_TRUE(s.said("DirectDomains: Cache write error: Exception: disk full"));
  EXPECT_TRUE(s.said("DirectDomains: Fetched 2 domains from API"));
}

}  // namespace vpn_sources_itest
