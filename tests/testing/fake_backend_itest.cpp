// The fake backend itself: routing, one-shot replies, accounts and tokens.
#include <gtest/gtest.h>

#include "app/core/api/http/http_client.h"
#include "app/core/runtime/spawn.h"
#include "testing/fake_backend.h"
#include "testing/loop_pump.h"
#include "testing/temp_dir.h"
#include "testing/tls_fixture.h"

namespace fake_backend_itest {

using namespace talpex;
using namespace std::chrono_literals;
using testkit::FakeBackend;

namespace {

// Members are built in declaration order from the ones above them: the TLS fixture takes the
// folder, the backend takes the fixture, the client takes the executor and the TLS context.
// Destruction runs in reverse, so the folder goes last.
struct Env {
  testkit::TempDir dir{"talpex-fake"};
  testkit::TlsFixture ca{dir.path()};
  FakeBackend fake{ca};
  asio::io_context io;
  asio::ssl::context tls = ca.clientContext();
  std::shared_ptr<HttpClient> client = HttpClient::create(io.get_executor(), tls, [] {
    HttpClientOptions o;
    // The tests assert on 503 and 404 replies, so every status counts as acceptable.
    o.acceptStatus = [](int) { return true; };
    return o;
  }());

  // Makes the asynchronous client look synchronous: the request runs as a coroutine on io, and
  // this thread pumps io until the slot is filled. Without a response the expectation fails and a
  // default HttpResponse comes back, so the test carries on.
  HttpResponse send(std::string method, std::string path, std::string body = {},
                    std::vector<std::pair<std::string, std::string>> headers = {}) {
    HttpRequest r;
    r.method = std::move(method);
    r.url = fake.baseUrl() + path;
    r.body = std::move(body);
    r.headers = std::move(headers);
    // The coroutine shares ownership of the slot, so it can still write there after a pump that
    // gave up.
    auto out = std::make_shared<std::optional<HttpResponse>>();
    spawn::start(io.get_executor(), spawn::invoke([this, r, out]() -> Task<void> {
      auto sending = client->send(r);
      out->emplace(co_await std::move(sending));
    }));
    EXPECT_TRUE(testkit::pumpUntil(io, [&] { return out->has_value(); }));
    return out->value_or(HttpResponse{});
  }
  // Returns the whole parsed envelope; callers pick "data", "code" or "errorCode" from it.
  static Json data(const HttpResponse& r) { return json_read::parse(r.body); }
};

}  // namespace

TEST(FakeBackend, RoutesQueuedRepliesAndRecordsRequests) {
  Env env;
  env.fake.route("GET", "/feedbacks/{id}/messages", [](const FakeBackend::Request& r, const FakeBackend::Params& p) {
    // at(0) throws when there is no query, so requests that reach this handler need one.
    return FakeBackend::envelope(200, "ok", Json{{"id", p.at("id")}, {"page", r.query.at(0).second}});
  });
  // Queued without a query, yet it answers ?page=2, since matching goes by path. That request uses
  // it up, and the next one reaches the route.
  env.fake.queue("GET", "/feedbacks/7/messages", FakeBackend::error(503, "BUSY", "later"));
  EXPECT_EQ(env.send("GET", "/feedbacks/7/messages?page=2").status, 503) << "one-shot replies come first";
  const auto routed = env.send("GET", "/feedbacks/7/messages?page=a%20b");
  EXPECT_EQ(Env::data(routed)["data"], (Json{{"id", "7"}, {"page", "a b"}}));
  const auto unscripted = env.send("GET", "/nowhere");
  EXPECT_EQ(unscripted.status, 404);
  EXPECT_EQ(Env::data(unscripted)["code"], 404);

  // Entries are in arrival order: 0 the queued 503, 1 the routed reply, 2 the unscripted 404.
  const auto seen = env.fake.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].target, "/feedbacks/7/messages?page=a%20b");
  EXPECT_EQ(seen[1].path, "/feedbacks/7/messages");
  EXPECT_EQ(seen[1].sni, "localhost");
  EXPECT_EQ(seen[1].localAddress, "127.0.0.1");
  EXPECT_EQ(seen[2].connection, seen[0].connection) << "kept alive";
  EXPECT_EQ(env.fake.count("GET", "/feedbacks/7/messages"), 2);
}

TEST(FakeBackend, AccountsIssueCheckRefreshAndRetireTokens) {
  Env env;
  const auto now = std::chrono::system_clock::now();
  // The backend gets the same instant the test computes from, so an expiry of now - 1s has passed
  // for it.
  env.fake.setWallTime(now);
  env.fake.addAccount("a@b.c", "pw");
  env.fake.requireAuth({"/me", "/feedbacks/{id}/reply"});
  env.fake.rotateOnRefresh();

  EXPECT_EQ(Env::data(env.send("POST", "/login", R"({"email":"a@b.c","password":"no"})"))["errorCode"],
            "INVALID_CREDENTIALS");
  const auto login = Env::data(env.send("POST", "/login", R"({"email":"a@b.c","password":"pw"})"));
  const std::string token = login["data"]["accessToken"];
  // Two dots make three parts, the shape of a JWT.
  EXPECT_EQ(std::count(token.begin(), token.end(), '.'), 2);
  auto bearer = [](const std::string& t) { return std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer " + t}}; };

  EXPECT_EQ(env.send("GET", "/me", "", bearer(token)).status, 404) << "authorized, then unscripted";
  EXPECT_EQ(Env::data(env.send("GET", "/me"))["errorCode"], "TOKEN_INVALID");
  const auto expired = env.fake.issueToken("user-a@b.c", now - 1s);
  EXPECT_EQ(Env::data(env.send("GET", "/me", "", bearer(expired)))["errorCode"], "TOKEN_EXPIRED");

  const auto refreshed = Env::data(env.send("POST", "/auth/refresh", "", bearer(token)));
  const std::string next = refreshed["data"]["accessToken"];
  EXPECT_NE(next, token);
  EXPECT_FALSE(env.fake.isTokenValid(token)) << "rotated out";
  EXPECT_TRUE(env.fake.isTokenValid(next));
  EXPECT_EQ(Env::data(env.send("POST", "/auth/refresh", "", bearer(token)))["errorCode"], "TOKEN_INVALID");

  // The token in next is still valid, so the refusal below comes from the X-HWID header.
  env.fake.revokeDevice("hw-9");
  auto device = bearer(next);
  device.emplace_back("X-HWID", "hw-9");
  EXPECT_EQ(Env::data(env.send("GET", "/me", "", device))["errorCode"], "DEVICE_REVOKED");
  EXPECT_EQ(env.send("GET", "/status", "", device).status, 200) << "edge calls are not refused";
}

}  // namespace fake_backend_itest
