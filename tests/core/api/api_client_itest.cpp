// The backend client end to end against the fake backend: headers, limits,
// repairs and their counts at the fake.
#include "app/core/runtime/timeout.h"
#include "testing/run_task.h"
#include "testing/tinyproxy_fixture.h"
#include "testing/backend_itest_support.h"

namespace api_client_itest {

using namespace talpex;
using namespace talpex::apitest;

// Sends one GET and checks it at both ends: the parsed answer at the client, and the target,
// headers and connection as the fake saw them. The token is saved before the request starts, as
// the Authorization header expected below comes from it.
TEST(ApiClientHeaders, EveryRequestCarriesJsonIdentityAndBearerHeaders) {
  Env env;
  auto client = env.client();
  env.fake->route("GET", "/me", answer(FakeBackend::envelope(200, "ok", Json{{"email", "a@b.c"}})));
  testkit::runTask(client->saveToken("tok-1"));

  auto req = request("GET", "/me");
  // The values are chosen to need encoding. The space must arrive as %20 and the ampersand as %26,
  // or "c" would read as a parameter of its own; the order of the pairs is kept.
  req.query = {{"q", "a b&c"}, {"lang", "zh-Hant"}};
  auto out = finish(env, start(env, client->requestClient(), req));
  ASSERT_TRUE(out.response) << out.error->text();
  EXPECT_EQ(out.response->data["data"]["email"], "a@b.c");

  const auto got = env.fake->requests().at(0);
  EXPECT_EQ(got.target, "/me?q=a%20b%26c&lang=zh-Hant");
  EXPECT_EQ(got.header("Content-Type"), "application/json");
  EXPECT_EQ(got.header("Accept"), "application/json");
  EXPECT_EQ(got.header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(got.header("X-HWID"), "hw-test-1");
  EXPECT_EQ(got.header("X-App-Version"), "1.4.2");
  EXPECT_EQ(got.sni, "localhost");
  EXPECT_EQ(got.localAddress, "127.0.0.2") << "the request went over channel a";
}

namespace {

// A success envelope around `data`; tests read it back as data["data"]. The empty default is for
// tests that need only a success.
FakeBackend::Reply ok(Json data = Json::object()) { return FakeBackend::envelope(200, "ok", std::move(data)); }

// Pumps real I/O, then moves the virtual clock.
void moveClock(Env& env, Duration d) {
  // Sockets move in real time and timers in virtual time. The first pump lets traffic settle, so
  // the timers it arms count from the old time; the second carries out what the fired timers
  // started.
  testkit::pumpUntilQuiet(env.io);
  env.clock.advance(d);
  testkit::pumpUntilQuiet(env.io);
}

}  // namespace

// The fake never answers, so only the client's own limit can end the wait. The clock is stopped
// once just before that limit and once just after it, which pins the limit from both sides.
TEST(ApiClientLimits, HeldGetIsGivenUpAtTenSecondsAndHeldPostAtThirty) {
  struct Case {
    const char* method;
    Duration limit;
    int sends;  // a GET is retried once (and held again); a POST is not
  };
  // Each case gets its own Env, so the ban and the request counts left by the GET cannot colour
  // the POST.
  for (const auto& c : {Case{"GET", 10s, 2}, Case{"POST", 30s, 1}}) {
    SCOPED_TRACE(c.method);
    Env env;
    auto client = env.client();
    env.fake->route(c.method, "/held", answer(FakeBackend::Reply{}.hold()));
    auto req = request(c.method, "/held");
    if (c.sends == 2) req.receiveTimeout = 60s;  // a GET gets 10 s whatever the caller set
    auto out = start(env, client->requestClient(), req);
    // Time must not move until the request is at the fake; otherwise part of it could pass while
    // the client is still connecting.
    ASSERT_TRUE(env.arrived([](auto& r) { return r.size() == 1; }));
    // For the GET this is 9.9 s, with the request still open, and the next step makes it 10.1 s.
    // For the POST the two points are 29.9 s and 30.1 s.
    moveClock(env, c.limit - 100ms);
    EXPECT_FALSE(out->done);
    EXPECT_EQ(env.fake->count(c.method, "/held"), 1);
    moveClock(env, 200ms);
    if (c.sends == 2) {
      // The second send has a limit of its own, so it must be held at the fake before the clock
      // moves another 10 s to end it too.
      ASSERT_TRUE(env.arrived([&](auto&) { return env.fake->count(c.method, "/held") == 2; }));
      moveClock(env, c.limit);
    }
    auto result = finish(env, out);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind(), HttpErrorKind::receiveTimeout);
    EXPECT_EQ(env.fake->count(c.method, "/held"), c.sends);
    EXPECT_TRUE(env.edgeBanned(client, "a")) << "a stall penalizes the carrying channel";
  }
}

TEST(ApiClientRepairs, PostIsSentAgainOnlyWhenTheBackendCannotHaveActedOnIt) {
  // Reset after the fake read it: the backend may have acted, sent once.
  {
    Env env;
    auto client = env.client();
    env.fake->queue("POST", "/feedback", FakeBackend::Reply{}.resetAfterRequest());
    auto out = finish(env, start(env, client->requestClient(), request("POST", "/feedback", Json{{"text", "hi"}})));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->kind(), HttpErrorKind::connectionError);
    // This flag marks the difference from a failed connect: the request had left, so sending it
    // again could make the backend act twice.
    EXPECT_TRUE(out.error->requestSent());
    EXPECT_EQ(env.fake->count("POST", "/feedback"), 1);
    EXPECT_FALSE(env.said("[API Retry]"));
  }
  // A kept-alive connection the fake closed without answering: the
  // keep-alive race, one more send on a new connection.
  {
    Env env;
    auto client = env.client();
    // The GET leaves an open connection behind for the POST to reuse. Without it the POST would
    // start on a new connection and the race could not occur.
    ASSERT_TRUE(finish(env, start(env, client->requestClient(), request("GET", "/status"))).response);
    // Queued replies are used in order: the first POST meets the close, the second gets the
    // answer.
    env.fake->queue("POST", "/feedback", FakeBackend::Reply{}.closeAfterRequest(), ok());
    auto out = finish(env, start(env, client->requestClient(), request("POST", "/feedback", Json{{"text", "hi"}})));
    ASSERT_TRUE(out.response) << out.error->text();
    // In order of arrival, 0 is the GET, 1 the POST that was closed on and 2 the POST sent again.
    const auto sent = env.fake->requests();
    ASSERT_EQ(env.fake->count("POST", "/feedback"), 2);
    EXPECT_EQ(sent.at(1).connection, sent.at(0).connection) << "the first went out on the kept-alive connection";
    EXPECT_NE(sent.at(2).connection, sent.at(1).connection);
  }
}

// HTML where JSON is due counts as a rejection in front of the backend, so even a POST may go
// again. The fake chooses its reply by the address the request came in on: a gets the page, b the
// real answer, which makes two sends in all.
TEST(ApiClientRepairs, EdgeRejectionOfAPostGoesAgainOnTheNextChannel) {
  Env env;
  auto client = env.client({channel("a", "127.0.0.2", 1), channel("b", "127.0.0.3", 2)});
  env.fake->route("POST", "/feedback", [](const FakeBackend::Request& r, const FakeBackend::Params&) {
    if (r.localAddress == "127.0.0.2") return FakeBackend::html("<html>blocked</html>");
    return ok(Json{{"id", 7}});
  });
  auto out = finish(env, start(env, client->requestClient(), request("POST", "/feedback", Json{{"text", "hi"}})));
  ASSERT_TRUE(out.response) << out.error->text();
  EXPECT_EQ(out.response->data["data"]["id"], 7);
  const auto sent = env.fake->requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].localAddress, "127.0.0.3");
  EXPECT_TRUE(env.edgeBanned(client, "a"));
  EXPECT_FALSE(env.edgeBanned(client, "b"));
  EXPECT_TRUE(env.said("[API] edge failover succeeded for /feedback"));
}

// The same page on both channels leaves recovery nowhere to go. Each channel is tried once, which
// makes the count of 2, and the failure must not set off the ordinary retry on top of that.
TEST(ApiClientRepairs, HtmlOnBothChannelsEndsInTheFixedTextWithBothBannedAndNoTransportRetry) {
  Env env;
  auto client = env.client({channel("a", "127.0.0.2", 1), channel("b", "127.0.0.3", 2)});
  env.fake->route("GET", "/nodes", answer(FakeBackend::html("<html>portal</html>")));
  auto out = finish(env, start(env, client->requestClient(), request("GET", "/nodes")));
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->kind(), HttpErrorKind::connectionError);
  // The text is compared in full, so a change to the client's message has to be made here too. The
  // technical cause is kept apart from it, in underlying().
  EXPECT_EQ(out.error->message(),
            "\u63a7\u5236\u9762\u5165\u53e3\u88ab\u4e2d\u95f4\u5c42\u62e6\u622a\uff08htmlOnSuccess\uff09\uff0c"
            "\u5df2\u5c1d\u8bd5\u5207\u6362\u901a\u9053\u4ecd\u4e0d\u53ef\u8fbe");
  EXPECT_EQ(out.error->underlying(), "edge rejected: htmlOnSuccess");
  EXPECT_EQ(env.fake->count("GET", "/nodes"), 2);
  EXPECT_TRUE(env.edgeBanned(client, "a"));
  EXPECT_TRUE(env.edgeBanned(client, "b"));
  EXPECT_FALSE(env.said("[API Retry]"));
}

// "Error code: 1020" in an HTML page counts as a rejection elsewhere in these tests; here it is a
// user's message inside a JSON envelope. One send and no ban show that the words alone must not
// start a failover.
TEST(ApiClientRepairs, BusinessAnswerQuotingACdnPageIsNotAnEdgeRejection) {
  Env env;
  auto client = env.client({channel("a", "127.0.0.2", 1), channel("b", "127.0.0.3", 2)});
  env.fake->route("GET", "/feedbacks", answer(ok(Json::array({Json{{"message", "I saw: Error code: 1020"}}}))));
  auto out = finish(env, start(env, client->requestClient(), request("GET", "/feedbacks")));
  ASSERT_TRUE(out.response) << out.error->text();
  EXPECT_EQ(env.fake->count("GET", "/feedbacks"), 1);
  EXPECT_FALSE(env.edgeBanned(client, "a"));
}

// The callback needs both the 401 status and the DEVICE_REVOKED code; the second and third cases
// each lack one of them. In all three the caller still gets the error, and the request is sent
// once.
TEST(ApiClientRepairs, DeviceRevokedStartsTheCallbackAndStillFails) {
  struct Case {
    const char* name;
    FakeBackend::Reply reply;
    bool callback;
  };
  const std::vector<Case> cases = {
      {"revoked", FakeBackend::error(401, "DEVICE_REVOKED", "removed"), true},
      {"other 401", FakeBackend::error(401, "TOKEN_EXPIRED", "expired"), false},
      {"revoked as 403", FakeBackend::error(403, "DEVICE_REVOKED", "removed"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Env env;
    auto client = env.client();
    int revoked = 0;
    client->setOnDeviceRevoked([&] { ++revoked; });
    env.fake->queue("GET", "/me", c.reply);
    auto out = finish(env, start(env, client->requestClient(), request("GET", "/me")));
    // The callback may run after the request has ended. Draining the loop first lets an expected
    // call arrive and would also expose an unwanted one.
    testkit::pumpUntilQuiet(env.io);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->kind(), HttpErrorKind::badResponse);
    EXPECT_EQ(revoked, c.callback ? 1 : 0);
    EXPECT_EQ(env.fake->count("GET", "/me"), 1);
  }
}

// A 401 alone does not show that the backend spoke. Here it comes with a CDN page, so the client
// has to change channel, and the revoked callback must stay silent whether b then answers or is
// blocked as well.
TEST(ApiClientRepairs, A401ThatIsACdnPageGoesThroughEdgeRecoveryNotTheDeviceRule) {
  struct Case {
    const char* name;
    FakeBackend::Reply onB;
    bool success;
  };
  const std::vector<Case> cases = {
      {"b answers", ok(Json{{"via", "b"}}), true},
      {"b is blocked too", FakeBackend::html("<html>Error code: 1020</html>", 401), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Env env;
    auto client = env.client({channel("a", "127.0.0.2", 1), channel("b", "127.0.0.3", 2)});
    int revoked = 0;
    client->setOnDeviceRevoked([&] { ++revoked; });
    // A lambda cannot capture the member c.onB by name, so the route handler gets a local copy to
    // own.
    const auto onB = c.onB;
    env.fake->route("GET", "/me", [onB](const FakeBackend::Request& r, const FakeBackend::Params&) {
      if (r.localAddress == "127.0.0.2") return FakeBackend::html("<html>Error code: 1020 Access denied</html>", 401);
      return onB;
    });
    auto out = finish(env, start(env, client->requestClient(), request("GET", "/me")));
    testkit::pumpUntilQuiet(env.io);
    EXPECT_TRUE(env.said("[API] edge rejection on /me: "));
    EXPECT_EQ(env.fake->count("GET", "/me"), 2);
    EXPECT_TRUE(env.edgeBanned(client, "a"));
    EXPECT_EQ(revoked, 0);
    // This has to stop the test on a mismatch, because the branches below dereference the response
    // or the error.
    ASSERT_EQ(out.response.has_value(), c.success);
    if (c.success) {
      EXPECT_EQ(out.response->data["data"]["via"], "b");
      EXPECT_TRUE(env.said("[API] edge failover succeeded for /me"));
    } else {
      EXPECT_EQ(out.error->kind(), HttpErrorKind::connectionError);
      // The 1020 in the cause comes from the text of the page, not from its status, which is 401.
      EXPECT_EQ(out.error->underlying(), "edge rejected: cloudflareError(cf=1020)");
      EXPECT_TRUE(env.edgeBanned(client, "b"));
    }
  }
}

// The file is damaged after the client is made and before its first request. No request at the
// fake shows that the client gives up before sending, rather than going on without a token.
TEST(ApiClientCredentials, DamagedCredentialFileFailsTheRequestAtOnce) {
  Env env;
  auto client = env.client();
  testkit::writeFile(env.dir / "credentials.sealed", "not sealed at all");
  auto out = finish(env, start(env, client->requestClient(), request("GET", "/me")));
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->kind(), HttpErrorKind::unknown);
  EXPECT_EQ(env.fake->requests().size(), 0u);
}

TEST(ApiClientConnections, ResetLeavesARequestInFlightOnTheOldClientAndTheNextOpensANewConnection) {
  Env env;
  auto client = env.client();
  auto gate = std::make_shared<FakeBackend::Gate>();
  env.fake->route("GET", "/me", answer(ok(Json{{"n", 2}})));
  // A queued reply goes before the standing route: the first GET waits at the gate for n=1, and
  // later ones get n=2 at once. The number tells which reply a request received.
  env.fake->queue("GET", "/me", ok(Json{{"n", 1}}).after(gate));
  auto first = start(env, client->requestClient(), request("GET", "/me"));
  ASSERT_TRUE(env.arrived([](auto& r) { return r.size() == 1; }));
  // The reset falls while the answer is held back, and the gate opens only afterwards. The first
  // request can therefore succeed only if its old connection outlives the reset.
  client->resetConnections();
  gate->open();
  auto done = finish(env, first);
  ASSERT_TRUE(done.response) << done.error->text();
  EXPECT_EQ(done.response->data["data"]["n"], 1);
  auto second = finish(env, start(env, client->requestClient(), request("GET", "/me")));
  ASSERT_TRUE(second.response);
  const auto sent = env.fake->requests();
  EXPECT_NE(sent.at(1).connection, sent.at(0).connection);
}

// Both parts cancel while the fake holds the answer, first through the token and then by giving up
// the awaited send. They share one Env, so the counts in the second part include the request and
// the cancel line of the first.
TEST(ApiClientCancel, CallerCancellationEndsTheRequestInEveryPhase) {
  Env env;
  auto client = env.client();
  env.fake->route("GET", "/held", answer(FakeBackend::Reply{}.hold()));
  auto req = request("GET", "/held");
  req.cancelToken = HttpCancelToken::create();
  auto out = start(env, client->requestClient(), req);
  ASSERT_TRUE(env.arrived([](auto& r) { return r.size() == 1; }));
  req.cancelToken->cancel();
  auto result = finish(env, out);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->kind(), HttpErrorKind::cancel);
  EXPECT_FALSE(env.said("[API Retry]"));

  // A caller that stops waiting (a race against its own timer) is let go at
  // once, and the run inside is stopped too.
  auto gaveUp = std::make_shared<bool>(false);
  spawn::start(env.ex, spawn::invoke([&env, client, gaveUp]() -> Task<void> {
    auto limited = timeout::within(env.clock, 1s, client->requestClient()->send(request("GET", "/held")), "caller");
    try {
      co_await std::move(limited);
    } catch (const TimeoutError&) {
      *gaveUp = true;
    }
  }));
  ASSERT_TRUE(env.arrived([](auto& r) { return r.size() == 2; }));
  // The caller's limit of 1 s is far below the 10 s a GET is given, so it is the caller's timer
  // that ends the wait.
  env.clock.advance(1s);
  // One cancel line comes from the token and one from the abandoned send. Waiting for the second
  // shows that the inner run has really stopped, not just that its caller went on.
  auto cancels = [&] {
    return std::count_if(env.console.begin(), env.console.end(),
                         [](const std::string& line) { return line.find("type=cancel") != std::string::npos; });
  };
  ASSERT_TRUE(testkit::pumpUntil(env.io, [&] { return *gaveUp && cancels() == 2; })) << cancels();
  EXPECT_EQ(env.fake->count("GET", "/held"), 2) << "never sent again";
}

namespace {

// The search goes on one character after each match, so overlapping matches count too: "aaa" holds
// "aa" twice.
int occurrences(const std::string& text, const std::string& piece) {
  int n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

}  // namespace

// Each case is judged by two counts, the sends at the backend and the CONNECTs at the proxy. In
// the success case the first GET and its edge retry are reset and the third send goes through the
// tunnel, which gives 3 and 1.
TEST(ApiClientTunnel, FailedGetGoesThroughTheTunnelProxyOnceAfterTheEdgeRetry) {
  struct Case {
    const char* name;
    const char* method;
    bool tunnelUp;
    FakeBackend::Reply last;  // what the tunnel's send gets
    bool success;
    int revoked;
    int sends;     // at the backend
    int connects;  // at the tunnel's proxy
  };
  const auto reset = [] { return FakeBackend::Reply{}.resetAfterRequest(); };
  const std::vector<Case> cases = {
      {"success", "GET", true, ok(Json{{"via", "tunnel"}}), true, 0, 3, 1},
      // The tunnel's answer is the backend's own: a revoked device counts.
      {"revoked", "GET", true, FakeBackend::error(401, "DEVICE_REVOKED", "removed"), false, 1, 3, 1},
      // A POST the backend may have acted on is sent once, and never
      // through the tunnel, though it is up.
      {"post", "POST", true, ok(Json{{"via", "tunnel"}}), false, 0, 1, 0},
      // Tunnel down: the edge and its retry only.
      {"tunnel down", "GET", false, ok(Json{{"via", "tunnel"}}), false, 0, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A real proxy process stands for the tunnel's local end. It is new for each case, so its log
    // starts without CONNECT lines.
    testkit::TinyproxyFixture proxy("", "");
    proxy.start();
    Env env;
    auto options = env.options({channel("a", "127.0.0.2", 1)});
    options.tunnelProxy = HttpProxy{"127.0.0.1", static_cast<std::uint16_t>(proxy.port()), "", ""};
    auto client = ApiClient::create(env.ex, std::move(options));
    client->setIsVpnConnected([up = c.tunnelUp] { return up; });
    int revoked = 0;
    client->setOnDeviceRevoked([&] { ++revoked; });
    // Every case queues three replies, but not all are used: the POST takes only the first, and
    // the GET with the tunnel down the first two.
    env.fake->queue(c.method, "/me", reset(), reset(), c.last);
    const auto body = std::string(c.method) == "POST" ? std::optional<Json>(Json{{"text", "hi"}}) : std::nullopt;
    auto out = finish(env, start(env, client->requestClient(), request(c.method, "/me", body)));
    testkit::pumpUntilQuiet(env.io);
    EXPECT_EQ(out.response.has_value(), c.success);
    if (out.response) {
      EXPECT_EQ(out.response->data["data"]["via"], "tunnel");
    }
    if (out.error) {
      // The tunnel, when tried, ran inside the failed edge retry; the first error goes on.
      EXPECT_EQ(out.error->kind(), HttpErrorKind::connectionError);
    }
    EXPECT_EQ(revoked, c.revoked);
    EXPECT_EQ(env.fake->count(c.method, "/me"), c.sends);
    // Sends over the edge do not pass the proxy, so a CONNECT in its log stands for a try through
    // the tunnel.
    EXPECT_EQ(occurrences(proxy.log(), "): CONNECT localhost:"), c.connects) << proxy.log();
  }
}

// The first call is accepted, and shows that the method's case does not matter. The others are
// refused in turn: a POST, a request already tried through the tunnel, a tunnel that is down, and
// a failure that was an answer from the server.
TEST(ApiClientTunnel, TheFallbackRuleTakesOnlyAnUntriedGetWhileTheTunnelIsUp) {
  EXPECT_TRUE(ApiClient::isTunnelFallbackEligible(false, true, "get", HttpErrorKind::receiveTimeout));
  EXPECT_FALSE(ApiClient::isTunnelFallbackEligible(false, true, "POST", HttpErrorKind::connectTimeout));
  EXPECT_FALSE(ApiClient::isTunnelFallbackEligible(true, true, "GET", HttpErrorKind::connectionError));
  EXPECT_FALSE(ApiClient::isTunnelFallbackEligible(false, false, "GET", HttpErrorKind::connectionError));
  EXPECT_FALSE(ApiClient::isTunnelFallbackEligible(false, true, "GET", HttpErrorKind::badResponse));
}

// The GET comes first to give the report something to count: one attempt and one success on
// channel a. The report is then started by hand, so the test need not wait for a schedule.
TEST(ApiClientReports, EdgeReportIsByteExactAndCarriesNoClientHeaders) {
  Env env;
  auto client = env.client();
  testkit::runTask(client->saveToken("tok-1"));
  env.fake->route("GET", "/me", answer(ok()));
  ASSERT_TRUE(finish(env, start(env, client->requestClient(), request("GET", "/me"))).response);

  auto done = std::make_shared<bool>(false);
  spawn::start(env.ex, spawn::invoke([client, done]() -> Task<void> {
    co_await client->upkeep()->reportTelemetryOnce();
    *done = true;
  }));
  ASSERT_TRUE(testkit::pumpUntil(env.io, [&] { return *done; }));
  const auto sent = env.fake->requests();
  ASSERT_EQ(env.fake->count("POST", "/config/telemetry"), 1);
  const auto& report = sent.back();
  // The body is compared as text, not as parsed JSON, so the order of the keys and the counters at
  // zero are fixed too. A field added in the client changes this string.
  EXPECT_EQ(report.body,
            R"({"platform":"linux","appVersion":"1.4.2","activeChannelId":"a","telemetrySchema":3,"failovers":0,)"
            R"("windowSeconds":1,"channels":[{"id":"a","attempts":1,"successes":1,"failures":0,"byOutcome":)"
            R"({"success":1,"tcpFail":0,"tlsFail":0,"timeout":0,"canceled":0,"other":0,"httpFail":0}}]})");
  EXPECT_EQ(report.header("Content-Type"), "application/json; charset=utf-8");
  // The first test requires these four on an ordinary request. A token was saved above, so
  // Authorization is not missing for want of one.
  for (const char* absent : {"Authorization", "Accept", "X-HWID", "X-App-Version"}) {
    EXPECT_EQ(report.header(absent), std::nullopt) << absent;
  }
}

// The dialer takes the place of real connecting: it waits out the limit it is given and then
// fails, so nothing reaches the fake. As the POST never left, one more send is allowed, and the
// console must show exactly one.
TEST(ApiClientRepairs, ConnectTimeOutOfAPostIsRetriedOnceAndNeverTwice) {
  Env env;
  auto options = env.options({channel("a", "127.0.0.2", 1)});
  auto dials = std::make_shared<int>(0);
  // Every dial runs into its own connect limit.
  options.dialer = [dials, &clock = env.clock](std::string, std::uint16_t, std::string, bool,
                                               std::shared_ptr<EdgeConnectionManager::CancelToken>,
                                               Duration limit) -> Task<std::unique_ptr<HttpStream>> {
    ++*dials;
    // The wait is on the virtual clock, so a whole connect limit passes without real waiting.
    auto wait = clock.sleepFor(limit);
    co_await std::move(wait);
    throw SocketError("Connection timed out");
  };
  auto client = ApiClient::create(env.ex, std::move(options));
  auto out = start(env, client->requestClient(), request("POST", "/feedback", Json{{"text", "hi"}}));
  // Up to 40 steps of 2 s give the retries 80 s of virtual time. The bound makes a request that
  // never ends fail at the next check instead of hanging the test.
  for (int i = 0; i < 40 && !out->done; ++i) env.clock.advance(2s);
  ASSERT_TRUE(out->done);
  ASSERT_TRUE(out->error);
  EXPECT_EQ(out->error->kind(), HttpErrorKind::connectTimeout);
  // Nothing was sent, unlike in the reset case above, and that is why this POST may be repeated.
  EXPECT_FALSE(out->error->requestSent());
  int retries = 0;
  // starts_with gives a bool, so each matching line adds 1.
  for (const auto& line : env.console) retries += line.starts_with("[API Retry] POST /feedback (was connectTimeout)");
  EXPECT_EQ(retries, 1);
  EXPECT_TRUE(env.said("[API Retry Failed] /feedback"));
  EXPECT_EQ(env.fake->requests().size(), 0u);
  env.clock.advance(1min);  // the rescue it started ends too
}

TEST(ApiClientVersion, AsksForTheVersionWithPlatformThenLocale) {
  Env env;
  auto client = env.client();
  env.fake->route("GET", "/version", answer(ok(Json{{"latest", "1.5.0"}})));
  // The optional is both the result and the signal: it stays empty until the coroutine has its
  // answer, which is what the pump waits for.
  auto done = std::make_shared<std::optional<ApiHttpResponse>>();
  spawn::start(env.ex, spawn::invoke([client, done]() -> Task<void> {
    auto ask = client->getAppVersion("linux", nullptr, std::string("zh-Hant"));
    done->emplace(co_await std::move(ask));
  }));
  ASSERT_TRUE(testkit::pumpUntil(env.io, [&] { return done->has_value(); }));
  EXPECT_EQ((**done).data["data"]["latest"], "1.5.0");
  // The whole target is compared, which fixes the parameter names and their order, platform before
  // locale.
  EXPECT_EQ(env.fake->requests().at(0).target, "/version?platform=linux&locale=zh-Hant");
}

}  // namespace api_client_itest
