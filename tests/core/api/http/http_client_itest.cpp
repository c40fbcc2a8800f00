// The HTTP client against real servers on loopback: nginx for TLS, pooling
// and redirects, scripted servers for the failures no ordinary server shows.
#include <atomic>
#include <filesystem>
#include <fstream>

#include "tests/core/api/http/http_itest_support.h"
#include "testing/child_process.h"
#include "testing/full_backlog_listener.h"
#include "testing/scripted_server.h"
#include "testing/socket_pair_peer.h"

namespace http_client_itest {

using namespace talpex;
using namespace talpex::httptest;
using testkit::ScriptedServer;

namespace {

// Each client runs on the loop's clock, which moves only when a test calls advance, so a limit of
// many seconds can be tested without waiting for it.
std::shared_ptr<HttpClient> makeClient(Loop& loop, HttpClientOptions options = {}) {
  return HttpClient::create(loop.ex, loop.tls, std::move(options), loop.clock);
}

// Wraps the direct factory so that counts->calls tells how many connections were asked for and
// counts->cancels how many cancel actions ran. Tests depend on the 2 s connect limit: one of them
// looks for "2000 ms" in the error text.
HttpClientOptions countingOptions(Loop& loop, std::shared_ptr<FactoryCounts> counts) {
  HttpClientOptions options;
  options.connectTimeout = 2s;
  options.receiveTimeout = 5s;
  options.connectionFactory = counting(connection_factory::direct(loop.ex, loop.tls), counts);
  return options;
}

// The head promises two bytes, so a script has to append a body of that size, "ok" throughout.
// With a stated length the client knows the end of the answer without a close and can pool the
// connection.
const std::string kOkHead = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n";

}  // namespace

TEST(HttpClient, ReusesThePooledConnectionForTheSameOrigin) {
  Loop loop;
  auto counts = std::make_shared<FactoryCounts>();
  auto client = makeClient(loop, countingOptions(loop, counts));
  const auto url = Peers::get().url(Peers::good, "/hello");

  auto first = sendNow(loop, client, get(url));
  ASSERT_TRUE(first.response) << (first.error ? first.error->text() : "");
  EXPECT_EQ(first.response->status, 200);
  EXPECT_EQ(first.response->body, R"({"ok":true})");
  EXPECT_EQ(first.response->header("content-type"), "application/json");
  // The connection returns to the pool once the body has been read in full. The request below
  // relies on that, as it finds the connection there instead of asking the factory.
  EXPECT_EQ(client->idleConnectionCount(), 1u);

  auto second = sendNow(loop, client, get(url));
  ASSERT_TRUE(second.response);
  EXPECT_EQ(counts->calls, 1) << "the second request must reuse the pooled connection";

  // Another origin gets its own connection.
  auto plain = sendNow(loop, client, get(Peers::get().url(Peers::plain, "/hello")));
  ASSERT_TRUE(plain.response);
  EXPECT_EQ(counts->calls, 2);
  EXPECT_EQ(client->idleConnectionCount(), 2u);

  // After the idle time a pooled connection is closed, not reused.
  loop.clock.advance(16s);
  // The count falls from two to zero with no request in between, so the idle limit closes
  // connections on its own and does not wait for the next send to find them stale.
  EXPECT_EQ(client->idleConnectionCount(), 0u);
  ASSERT_TRUE(sendNow(loop, client, get(url)).response);
  EXPECT_EQ(counts->calls, 3);
  // Three connections were opened and all of them completed. A finished connect must not have its
  // cancel action run later, neither on reuse nor when the idle limit closes it.
  EXPECT_EQ(counts->cancels, 0);
}

TEST(HttpClient, SendsBodiesAndHandsBackNonSuccessAsBadResponseWithTheResponse) {
  Loop loop;
  auto client = makeClient(loop);
  HttpRequest post = get(Peers::get().url(Peers::good, "/echo-length"));
  post.method = "POST";
  post.body = std::string(5000, 'x');
  post.headers = {{"Content-Type", "application/json"}};
  auto posted = sendNow(loop, client, post);
  ASSERT_TRUE(posted.response) << (posted.error ? posted.error->text() : "");
  // The peer answers with the length it was sent, as text, so 5000 posted bytes come back as
  // "5000".
  EXPECT_EQ(posted.response->body, "5000");

  // With default options a 500 arrives as an error, not as a response. The error still carries the
  // whole answer, so a caller can read the server's own explanation from the body.
  auto failed = sendNow(loop, client, get(Peers::get().url(Peers::good, "/fail")));
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->kind(), HttpErrorKind::badResponse);
  ASSERT_TRUE(failed.error->response());
  EXPECT_EQ(failed.error->response()->status, 500);
  EXPECT_EQ(failed.error->response()->body, R"({"error":"boom"})");
  // The text names the reason of the response it carries.
  EXPECT_EQ(failed.error->response()->reason, "Internal Server Error");
  // Only the end of the message is compared, which leaves the wording before it free.
  EXPECT_TRUE(failed.error->message().ends_with("answered status 500 Internal Server Error"))
      << failed.error->message();
}

TEST(HttpClient, DoesNotFollowRedirects) {
  Loop loop;
  auto strict = makeClient(loop);
  auto redirected = sendNow(loop, strict, get(Peers::get().url(Peers::good, "/redirect")));
  ASSERT_TRUE(redirected.error);
  EXPECT_EQ(redirected.error->kind(), HttpErrorKind::badResponse);
  ASSERT_TRUE(redirected.error->response());
  EXPECT_EQ(redirected.error->response()->status, 302);
  // Searches for the path instead of comparing the whole header, since a server may send the
  // location as an absolute URL with host and port.
  EXPECT_NE(redirected.error->response()->header("location").find("/hello"), std::string::npos);

  HttpClientOptions any;
  // Accepting each status takes the status check out of play. What comes back then shows whether
  // the client itself went on to the new location: a 302 means it did not.
  any.acceptStatus = [](int) { return true; };
  auto lenient = makeClient(loop, any);
  auto asIs = sendNow(loop, lenient, get(Peers::get().url(Peers::good, "/redirect")));
  ASSERT_TRUE(asIs.response);
  EXPECT_EQ(asIs.response->status, 302);
  EXPECT_NE(asIs.response->body.find("302"), std::string::npos);  // nginx's own page, not /hello's JSON
}

TEST(HttpClient, CertificateFailuresAreBadCertificate) {
  Loop loop;
  const auto& peers = Peers::get();
  struct Case {
    const char* what;
    std::string url;
    // A pinned factory connects to the given address and port whatever host the URL names, so
    // api.test needs no DNS entry while the certificate is still checked against that name. An
    // empty factory leaves the connecting to the client, which then goes to the address in the
    // URL.
    ConnectionFactory factory;
  };
  const Case cases[] = {
      {"leaf for another name", "https://api.test/hello",
       pinned(loop.ex, loop.tls, "127.0.0.2", peers.port(Peers::wrongName))},
      {"untrusted authority", "https://api.test/hello",
       pinned(loop.ex, loop.tls, "127.0.0.3", peers.port(Peers::untrusted))},
      {"IP not in the leaf", peers.url(Peers::wrongName, "/hello"), {}},
      {"untrusted authority, direct", peers.url(Peers::untrusted, "/hello"), {}},
  };
  for (const auto& c : cases) {
    HttpClientOptions options;
    options.connectionFactory = c.factory;
    // Each case gets a client of its own, so no connection or setting carries over from the case
    // before.
    auto out = sendNow(loop, makeClient(loop, options), get(c.url));
    ASSERT_TRUE(out.error) << c.what;
    EXPECT_EQ(out.error->kind(), HttpErrorKind::badCertificate) << c.what << ": " << out.error->text();
    // The kind alone could hide a handshake that failed for some other reason. This text ties the
    // failure to the verification of the certificate.
    EXPECT_NE(out.error->message().find("CERTIFICATE_VERIFY_FAILED"), std::string::npos) << c.what;
  }
  // The same names through the right front pass.
  HttpClientOptions good;
  good.connectionFactory = pinned(loop.ex, loop.tls, "127.0.0.1", peers.port(Peers::good));
  auto ok = sendNow(loop, makeClient(loop, good), get("https://api.test/sni"));
  ASSERT_TRUE(ok.response) << (ok.error ? ok.error->text() : "");
  EXPECT_EQ(ok.response->body, "api.test");
}

TEST(HttpClient, ConnectTimeOutThroughAFullBacklogCancelsTheDial) {
  Loop loop;
  testkit::FullBacklogListener listener;
  auto counts = std::make_shared<FactoryCounts>();
  auto client = makeClient(loop, countingOptions(loop, counts));
  auto outcome = startSend(loop, client, get(listener.url("https", "/hello")));
  // Lets the connect start before the clock moves, so that the limit is counted from time zero.
  // The backlog is full, so the connect stays pending however long the loop is pumped.
  testkit::pumpUntilQuiet(loop.io);
  EXPECT_FALSE(outcome->done);
  // 1900 ms is still under the 2000 ms limit, and the next 100 ms reach it exactly. The two steps
  // show that the time-out comes neither early nor late.
  loop.clock.advance(1900ms);
  EXPECT_FALSE(outcome->done);
  loop.clock.advance(100ms);
  auto out = finish(loop, outcome);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->kind(), HttpErrorKind::connectTimeout);
  EXPECT_NE(out.error->message().find("timed out after 2000 ms"), std::string::npos) << out.error->message();
  EXPECT_EQ(counts->calls, 1);
  // Reporting the time-out is not enough: the client must also run the cancel action of the
  // pending connection, or the dial would go on with nobody waiting for it.
  EXPECT_EQ(counts->cancels, 1);
}

TEST(HttpClient, ForcedCloseCancelsPendingConnectsAndRequestsInFlight) {
  Loop loop;
  testkit::FullBacklogListener listener;
  // Reads the request and then keeps the connection open without a word, which leaves the client
  // waiting for an answer.
  ScriptedServer silent([](ScriptedServer::Session& s) -> Task<void> {
    co_await s.readHead();
    co_await s.hold();
  });
  auto counts = std::make_shared<FactoryCounts>();
  auto client = makeClient(loop, countingOptions(loop, counts));
  auto connecting = startSend(loop, client, get(listener.url("http", "/")));
  auto waiting = startSend(loop, client, get(silent.url("/")));
  // The close must meet the two requests in different phases. Once the server has counted a
  // request, the second one is past its connect, while the first still hangs in the full backlog.
  ASSERT_TRUE(testkit::pumpUntil(loop.io, [&] { return silent.requests() == 1; }));
  testkit::pumpUntilQuiet(loop.io);
  EXPECT_FALSE(connecting->done);
  EXPECT_FALSE(waiting->done);

  // The argument asks for a forced close: both requests have to end now, not when their own limits
  // run out. The clock is not advanced in this test, so no time-out can be what ends them.
  client->close(true);
  auto a = finish(loop, connecting);
  auto b = finish(loop, waiting);
  ASSERT_TRUE(a.error && b.error);
  EXPECT_EQ(a.error->kind(), HttpErrorKind::cancel);
  EXPECT_EQ(b.error->kind(), HttpErrorKind::cancel);
  EXPECT_EQ(counts->cancels, 1) << "only the pending connect has a cancel action to run";

  auto after = sendNow(loop, client, get(silent.url("/")));
  ASSERT_TRUE(after.error);
  EXPECT_EQ(after.error->kind(), HttpErrorKind::cancel);
  EXPECT_EQ(counts->calls, 2) << "a closed client opens nothing";
}

TEST(HttpClient, CancelTokenEndsAPendingConnectAndAWaitForTheAnswer) {
  Loop loop;
  testkit::FullBacklogListener listener;
  ScriptedServer silent([](ScriptedServer::Session& s) -> Task<void> {
    co_await s.readHead();
    co_await s.hold();
  });
  auto counts = std::make_shared<FactoryCounts>();
  auto client = makeClient(loop, countingOptions(loop, counts));

  // The first URL stops the request in the connect, the second after the connect while it waits
  // for the answer. The same token has to end both.
  for (const auto& url : {listener.url("http", "/"), silent.url("/")}) {
    auto request = get(url);
    request.cancelToken = HttpCancelToken::create();
    auto outcome = startSend(loop, client, request);
    testkit::pumpUntilQuiet(loop.io);
    EXPECT_FALSE(outcome->done) << url;
    // The token is cancelled through the test's own request object, after the client was given the
    // request, so both must refer to one shared token.
    request.cancelToken->cancel();
    auto out = finish(loop, outcome);
    ASSERT_TRUE(out.error) << url;
    EXPECT_EQ(out.error->kind(), HttpErrorKind::cancel) << url;
  }
  // Only the first round had a connect left to cancel. In the second the connection already stood,
  // so ending it is a matter of closing the stream, not of the factory's cancel action.
  EXPECT_EQ(counts->cancels, 1);
  // An already cancelled token sends nothing.
  auto request = get(silent.url("/"));
  request.cancelToken = HttpCancelToken::create();
  request.cancelToken->cancel();
  auto out = sendNow(loop, client, request);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->kind(), HttpErrorKind::cancel);
  // Still the two calls from the loop above: a token cancelled beforehand is noticed before the
  // factory is asked for a connection.
  EXPECT_EQ(counts->calls, 2);
}

TEST(HttpClient, SendTimeOutWhenTheServerStopsReading) {
  Loop loop;
  // Accepts the connection but reads nothing, so the upload goes on only until the socket buffers
  // on both sides are full.
  ScriptedServer deaf([](ScriptedServer::Session& s) -> Task<void> { co_await s.hold(); });
  HttpClientOptions options;
  options.sendTimeout = 3s;
  auto client = makeClient(loop, options);
  auto request = get(deaf.url("/upload"));
  request.method = "POST";
  // 32u << 20 is 33,554,432 bytes. A small body would fit into the kernel's buffers, the write
  // would succeed, and the send limit would have nothing to measure.
  request.body = std::string(32u << 20, 'u');  // far more than the socket buffers hold
  auto outcome = startSend(loop, client, request);
  testkit::pumpUntilQuiet(loop.io);
  EXPECT_FALSE(outcome->done);
  loop.clock.advance(3s);
  auto out = finish(loop, outcome);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->kind(), HttpErrorKind::sendTimeout) << out.error->text();
}

TEST(HttpClient, ReceiveTimeOutCountsFromTheLastDataThatArrived) {
  struct Case {
    const char* what;
    ScriptedServer::Script script;
  };
  const Case cases[] = {
      {"no answer", [](ScriptedServer::Session& s) -> Task<void> {
         co_await s.readHead();
         co_await s.hold();
       }},
      {"head cut short", [](ScriptedServer::Session& s) -> Task<void> {
         co_await s.readHead();
         co_await s.write("HTTP/1.1 200 OK\r\nContent-");
         co_await s.hold();
       }},
      {"body stalls", [](ScriptedServer::Session& s) -> Task<void> {
         co_await s.readHead();
         // The head announces 30 bytes, but the script sends 10 now and 10 after the release. The
         // body therefore stays 10 short, and only the time-out can end the request.
         co_await s.write("HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\n0123456789");
         co_await s.waitReleased(1);
         co_await s.write("0123456789");
         co_await s.hold();
       }},
  };
  // A new loop for each case starts the clock afresh, so the times below count from the same
  // point.
  for (const auto& c : cases) {
    Loop loop;
    ScriptedServer server(c.script);
    HttpClientOptions options;
    options.receiveTimeout = 4s;
    auto client = makeClient(loop, options);
    auto outcome = startSend(loop, client, get(server.url("/")));
    testkit::pumpUntilQuiet(loop.io);
    loop.clock.advance(3s);
    EXPECT_FALSE(outcome->done) << c.what;
    // More body resets the wait; silence after it ends the request.
    server.release();
    testkit::pumpUntilQuiet(loop.io);
    loop.clock.advance(3s);
    const bool bodyCase = std::string(c.what) == "body stalls";
    // The limit is 4 s. After 3 s + 3 s the two silent cases have waited 6 s and are over. In the
    // stalled body, data came at 3 s, so only 3 s have passed since then. The further second below
    // makes it 4 s and ends that request too.
    EXPECT_EQ(outcome->done, !bodyCase) << c.what;
    loop.clock.advance(1s);
    auto out = finish(loop, outcome);
    ASSERT_TRUE(out.error) << c.what;
    EXPECT_EQ(out.error->kind(), HttpErrorKind::receiveTimeout) << c.what << ": " << out.error->text();
  }
}

TEST(HttpClient, NonHttpReplyIsABadResponse) {
  // A status below 100 ("020") parses as three digits but is no HTTP status;
  // taken as final it came back as a response of status 20.
  for (const std::string reply : {"SSH-2.0-OpenSSH_9.2\r\nProtocol mismatch.\r\n",
                                  "HTTP/1.1 020 OK\r\nContent-Length: 2\r\n\r\nok"}) {
    Loop loop;
    ScriptedServer liar([reply](ScriptedServer::Session& s) -> Task<void> {
      co_await s.readHead();
      co_await s.write(reply);
      // The connection stays open after the reply, so the error has to come from the bytes
      // themselves and not from an early end of the stream.
      co_await s.hold();
    });
    HttpClientOptions options;
    // With each status accepted, the refusal of "020" can only come from reading the status line,
    // not from the check on success.
    options.acceptStatus = [](int) { return true; };
    auto out = sendNow(loop, HttpClient::create(loop.ex, loop.tls, options, loop.clock), get(liar.url("/")));
    ASSERT_TRUE(out.error) << reply;
    EXPECT_EQ(out.error->kind(), HttpErrorKind::badResponse) << out.error->text();
    // No valid head was read, so there is no status or header to hand over. This differs from a
    // 500 or 302, where the same kind of error carries the response.
    EXPECT_FALSE(out.error->response());
  }
}

TEST(HttpClient, RefusedPortAndResetMidBodyAreConnectionErrors) {
  Loop loop;
  ScriptedServer resetter([](ScriptedServer::Session& s) -> Task<void> {
    co_await s.readHead();
    co_await s.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\npartial");
    // Holds the reset back until the client has been pumped and has had the chance to read the
    // head and 7 of the 1000 bytes. Without the wait the reset might arrive before any of the
    // answer was read.
    co_await s.waitReleased(1);
    s.reset();
  });
  auto client = makeClient(loop);
  // Asks for a port that nothing listens on, so the loopback address answers the connect with a
  // refusal at once.
  const auto refusedUrl = "http://127.0.0.1:" + std::to_string(testkit::freePort()) + "/";
  auto refused = sendNow(loop, client, get(refusedUrl));
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->kind(), HttpErrorKind::connectionError) << refused.error->text();
  EXPECT_NE(refused.error->message().find("refused"), std::string::npos) << refused.error->message();
  // requestSent tells a caller whether the server can have seen the request. After a refused
  // connect it cannot, while the reset below comes after the server read the head.
  EXPECT_FALSE(refused.error->requestSent());

  auto outcome = startSend(loop, client, get(resetter.url("/")));
  testkit::pumpUntilQuiet(loop.io);
  resetter.release();
  auto reset = finish(loop, outcome);
  ASSERT_TRUE(reset.error);
  EXPECT_EQ(reset.error->kind(), HttpErrorKind::connectionError) << reset.error->text();
  EXPECT_TRUE(reset.error->requestSent());
}

TEST(HttpClient, APooledConnectionTheServerClosedIsReplacedUnseen) {
  Loop loop;
  // Answers one request and then closes, as a server whose keep-alive ran out.
  auto closed = std::make_shared<std::atomic<bool>>(false);
  ScriptedServer oneShot([closed](ScriptedServer::Session& s) -> Task<void> {
    co_await s.readHead();
    co_await s.write(kOkHead + "ok");
    // Keeps the connection open until the client has its first answer and has put the connection
    // in the pool. The close then hits an idle connection, not a request under way.
    co_await s.waitReleased(1);
    s.socket.close();
    *closed = true;
  });
  auto counts = std::make_shared<FactoryCounts>();
  auto client = makeClient(loop, countingOptions(loop, counts));
  ASSERT_TRUE(sendNow(loop, client, get(oneShot.url("/a"))).response);
  oneShot.release();
  ASSERT_TRUE(testkit::pumpUntil(loop.io, [&] { return closed->load(); }));
  // The flag says only that the server closed its end. Pumping on lets the client's side see the
  // close before the next request picks a connection.
  testkit::pumpUntilQuiet(loop.io);
  auto second = sendNow(loop, client, get(oneShot.url("/b")));
  ASSERT_TRUE(second.response) << (second.error ? second.error->text() : "");
  EXPECT_EQ(second.response->body, "ok");
  // One call for /a and one for the replacement. The caller of /b gets a plain answer and learns
  // nothing of the dead connection.
  EXPECT_EQ(counts->calls, 2);
  EXPECT_EQ(oneShot.connections(), 2);
}

TEST(HttpClient, AGetOnAPooledConnectionThatDiesUnansweredGoesOutOnceMoreOnANewOne) {
  Loop loop;
  // The first connection answers one request, then takes the next and drops it.
  ScriptedServer flaky([](ScriptedServer::Session& s) -> Task<void> {
    co_await s.readHead();
    co_await s.write(kOkHead + "ok");
    // Taking the second head before the reset means that the request did reach the server. The
    // client then loses a pooled connection with no byte of the answer received, which is the case
    // in which it repeats a GET.
    co_await s.readHead();
    s.reset();
  });
  auto counts = std::make_shared<FactoryCounts>();
  auto client = makeClient(loop, countingOptions(loop, counts));
  ASSERT_TRUE(sendNow(loop, client, get(flaky.url("/a"))).response);
  auto again = sendNow(loop, client, get(flaky.url("/b")));
  ASSERT_TRUE(again.response) << (again.error ? again.error->text() : "");
  // The first call served /a, and /b went out on that same connection and lost it. The second call
  // is the repeat of /b, whose answer leaves a new connection in the pool.
  EXPECT_EQ(counts->calls, 2);

  // A POST is not repeated: the server may have acted on it.
  auto post = get(flaky.url("/c"));
  post.method = "POST";
  post.body = "{}";
  // The POST goes out on the connection that answered /b. To the script this is again the second
  // request of a session, so it is read and the connection is reset.
  auto posted = sendNow(loop, client, post);
  ASSERT_TRUE(posted.error);
  EXPECT_EQ(posted.error->kind(), HttpErrorKind::connectionError);
  EXPECT_TRUE(posted.error->requestSent());
  EXPECT_EQ(counts->calls, 2);
}

TEST(HttpClient, APostOnAPooledConnectionIsRepeatedOnlyAfterAnOrderlyCloseBeforeAnyAnswer) {
  struct Case {
    const char* what;
    bool reset;  // else the server closes in order, as one dropping an idle connection
    bool repeated;
  };
  const Case cases[] = {
      {"orderly close, nothing answered", false, true},
      {"reset after the server read it", true, false},
  };
  for (const auto& c : cases) {
    Loop loop;
    // Shared by all sessions of the server, so that a script can tell whether it runs on the first
    // connection or a later one.
    auto sessions = std::make_shared<std::atomic<int>>(0);
    const bool reset = c.reset;
    // The first connection answers one GET, then takes the POST and drops it;
    // any later connection answers.
    ScriptedServer server([sessions, reset](ScriptedServer::Session& s) -> Task<void> {
      const bool first = ++*sessions == 1;
      // The request is read in full before the connection ends. Closing a socket that still holds
      // unread bytes can send a reset in place of an orderly close, and the two cases would blur.
      co_await s.readRequest();
      co_await s.write(kOkHead + "ok");
      if (!first) co_return co_await s.hold();
      co_await s.readRequest();
      // In the other case the script simply returns, and the session ends with an orderly close.
      if (reset) s.reset();
    });
    auto client = makeClient(loop);
    ASSERT_TRUE(sendNow(loop, client, get(server.url("/a"))).response) << c.what;
    auto post = get(server.url("/ticket"));
    post.method = "POST";
    post.body = "{}";
    auto out = sendNow(loop, client, post);
    // Three requests are the GET, the POST on the pooled connection and its repeat on a new one.
    // Two mean that the POST was sent once and left at that.
    EXPECT_EQ(server.requests(), c.repeated ? 3 : 2) << c.what;
    if (c.repeated) {
      ASSERT_TRUE(out.response) << c.what << ": " << (out.error ? out.error->text() : "");
      EXPECT_EQ(out.response->body, "ok");
    } else {
      ASSERT_TRUE(out.error) << c.what;
      EXPECT_EQ(out.error->kind(), HttpErrorKind::connectionError) << c.what;
      EXPECT_TRUE(out.error->requestSent()) << c.what;
    }
  }
}

TEST(HttpClient, ASocketThatArrivesAfterTheConnectLimitIsClosedUnused) {
  Loop loop;
  auto closedUnused = std::make_shared<std::atomic<bool>>(false);
  ScriptedServer server([closedUnused](ScriptedServer::Session& s) -> Task<void> {
    // The read throws when the peer closes without having sent a head. The flag is thus set only
    // if the late connection is dropped unused.
    try {
      co_await s.readHead();
    } catch (...) {
      *closedUnused = true;
    }
  });
  HttpClientOptions options;
  options.connectTimeout = 2s;
  const unsigned port = server.port();
  options.connectionFactory = [&loop, port](const HttpOrigin&) {
    auto task = spawn::invoke([&loop, port]() -> Task<std::unique_ptr<HttpStream>> {
      // Sleeps on the same clock as the client, so the test decides when the late socket turns up:
      // 3 s after the 2 s limit has ended the request.
      co_await loop.clock.sleepFor(5s);  // a slow dial that ignores cancel
      auto socket = std::make_unique<TcpSocket>(loop.ex);
      co_await socket->async_connect({asio::ip::make_address("127.0.0.1"), static_cast<std::uint16_t>(port)},
                                     asio::use_awaitable);
      co_return std::make_unique<HttpStream>(std::move(socket));
    });
    // The cancel action does nothing, so the connect carries on after the time-out. The client
    // must therefore still take the finished stream from the task and close it.
    return PendingConnection{std::move(task), [] {}};
  };
  auto client = makeClient(loop, options);
  auto outcome = startSend(loop, client, get("http://api.test/"));
  loop.clock.advance(2s);
  auto out = finish(loop, outcome);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->kind(), HttpErrorKind::connectTimeout);
  // 2 s + 3 s reach the end of the 5 s sleep. Only now does the socket connect, long after its
  // request was answered with an error.
  loop.clock.advance(3s);
  ASSERT_TRUE(testkit::pumpUntil(loop.io, [&] { return closedUnused->load(); }));
  EXPECT_EQ(server.requests(), 0);
  // The late connection would be usable, but it must not slip into the pool either.
  EXPECT_EQ(client->idleConnectionCount(), 0u);
}

TEST(HttpClient, ReadsEveryBodyFramingAndKeepsOnlyReusableConnections) {
  struct Case {
    const char* what;
    std::string method;
    std::string answer;
    std::string body;
    // True when the end of the answer is known without a close, so the connection can carry
    // another request.
    bool pooled;
  };
  // The chunks of 5 and 7 bytes join to the 12 of "hello world!". An answer without length or
  // chunks ends only with the connection, which rules out reuse. HEAD and 204 have no body at all,
  // even if a length of 100 is announced, so the client must not wait for one.
  const Case cases[] = {
      {"chunked", "GET", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n7\r\n world!\r\n0\r\n\r\n",
       "hello world!", true},
      {"until close", "GET", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nto the end", "to the end", false},
      {"HTTP/1.0 without length", "GET", "HTTP/1.0 200 OK\r\n\r\nold", "old", false},
      {"HEAD with a length", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", "", true},
      {"no content", "GET", "HTTP/1.1 204 No Content\r\n\r\n", "", true},
  };
  for (const auto& c : cases) {
    Loop loop;
    const std::string answer = c.answer;
    const bool closes = !c.pooled;
    ScriptedServer server([answer, closes](ScriptedServer::Session& s) -> Task<void> {
      co_await s.readHead();
      co_await s.write(answer);
      // Returning closes the connection, which is what marks the end of the body in the two cases
      // that are not pooled. In the others it stays open, and a client that waited for more would
      // not finish.
      if (closes) co_return;
      co_await s.hold();
    });
    auto client = makeClient(loop);
    auto request = get(server.url("/"));
    request.method = c.method;
    auto out = sendNow(loop, client, request);
    ASSERT_TRUE(out.response) << c.what << ": " << (out.error ? out.error->text() : "");
    EXPECT_EQ(out.response->body, c.body) << c.what;
    EXPECT_EQ(client->idleConnectionCount(), c.pooled ? 1u : 0u) << c.what;
  }
}

TEST(HttpClient, EndlessChunkSizeLinesAndTrailersAreBadResponsesWithinTheBufferLimit) {
  struct Case {
    const char* what;
    // Neither start completes its line, and the x's that follow contain no line end. The client is
    // thus left inside one line that grows without limit.
    std::string start;  // then 'x' for ever
  };
  const Case cases[] = {
      {"chunk-size line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext="},
      {"trailer", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-Tail: "},
  };
  for (const auto& c : cases) {
    Loop loop;
    const std::string start = c.start;
    auto sent = std::make_shared<std::atomic<std::size_t>>(0);
    ScriptedServer endless([start, sent](ScriptedServer::Session& s) -> Task<void> {
      co_await s.readHead();
      co_await s.write(start);
      const std::string more(64u << 10, 'x');
      // The loop has no exit of its own; the client has to give up first. Each finished write adds
      // 65,536 bytes to the count.
      for (;;) {
        co_await s.write(more);
        *sent += more.size();
      }
    });
    auto out = sendNow(loop, makeClient(loop), get(endless.url("/")));
    ASSERT_TRUE(out.error) << c.what;
    EXPECT_EQ(out.error->kind(), HttpErrorKind::badResponse) << c.what << ": " << out.error->text();
    // The bound is 64 MiB, far more than a client that stops early lets through. It is loose on
    // purpose of the check: bytes can sit in socket buffers, so the count says more than the
    // client has read.
    EXPECT_LT(sent->load(), 64u << 20) << c.what << ": the client must stop reading early";
  }
}

TEST(HttpClient, InterimAnswersAreSkippedForTheFinalOne) {
  for (const std::string interim : {"HTTP/1.1 100 Continue\r\n\r\n",
                                    "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n"}) {
    Loop loop;
    ScriptedServer server([interim](ScriptedServer::Session& s) -> Task<void> {
      co_await s.readHead();
      // Two interim answers in a row, so skipping just one is not enough.
      co_await s.write(interim + interim);
      co_await s.write(kOkHead + "ok");
      co_await s.hold();
    });
    auto client = makeClient(loop);
    auto out = sendNow(loop, client, get(server.url("/")));
    ASSERT_TRUE(out.response) << interim << (out.error ? out.error->text() : "");
    EXPECT_EQ(out.response->status, 200);
    EXPECT_EQ(out.response->body, "ok");
    // The connection is pooled only if the interim answers were taken off the stream completely
    // and the final one was read to its end.
    EXPECT_EQ(client->idleConnectionCount(), 1u);
  }
}

TEST(HttpClient, ABodyOverMaxBodyBytesIsABadResponseWhateverItsFraming) {
  const std::string body(3000, 'b');
  // The same 3000 bytes in three framings. The size of the chunk is hexadecimal: bb8 is 11 * 256 +
  // 11 * 16 + 8 = 3000. Only the first framing tells the size in advance; in the last the client
  // has to count while it reads.
  const std::string answers[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n" + body,
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nbb8\r\n" + body + "\r\n0\r\n\r\n",
      "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body,
  };
  for (const auto& answer : answers) {
    Loop loop;
    ScriptedServer server([answer](ScriptedServer::Session& s) -> Task<void> {
      co_await s.readHead();
      co_await s.write(answer);
    });
    HttpClientOptions options;
    // One byte less than the body. The second client below allows exactly 3000, so the limit
    // itself still passes, and chunk sizes and line ends do not count towards it.
    options.maxBodyBytes = 2999;
    auto out = sendNow(loop, makeClient(loop, options), get(server.url("/")));
    ASSERT_TRUE(out.error) << answer.substr(0, 40);
    EXPECT_EQ(out.error->kind(), HttpErrorKind::badResponse) << out.error->text();
    EXPECT_NE(out.error->message().find("exceeds 2999 bytes"), std::string::npos) << out.error->message();
    options.maxBodyBytes = 3000;
    auto fits = sendNow(loop, makeClient(loop, options), get(server.url("/")));
    ASSERT_TRUE(fits.response) << (fits.error ? fits.error->text() : "");
    EXPECT_EQ(fits.response->body.size(), 3000u);
  }
}

TEST(HttpClient, ControlCharactersInTheRequestAreRefusedBeforeAnyConnection) {
  Loop loop;
  ScriptedServer server([](ScriptedServer::Session& s) -> Task<void> {
    co_await s.readHead();
    co_await s.write(kOkHead + "ok");
  });
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  struct Case {
    const char* what;
    HttpRequest request;
  };
  // Builds a valid GET and lets the caller spoil one part of it, so each case fails for that part
  // alone.
  auto with = [&](auto change) {
    auto r = get(base + "/ok");
    change(r);
    return r;
  };
  // Each case would change the request on the wire if it were written out as it is: a line break
  // starts a new header or a second request, and a space in the path ends the target too early.
  const Case cases[] = {
      {"host", get("http://127.0.0.1\r\nX-Evil: 1:" + std::to_string(server.port()) + "/")},
      {"path", get(base + "/a\r\nX-Evil: 1")},
      {"query", get(base + "/a?q=1\r\n\r\nGET /b")},
      {"space in path", get(base + "/a HTTP/1.1")},
      {"header value", with([](HttpRequest& r) { r.headers = {{"X-Note", "a\r\nX-Evil: 1"}}; })},
      {"header name", with([](HttpRequest& r) { r.headers = {{"X-Evil: 1\r\nX-Note", "a"}}; })},
      {"method", with([](HttpRequest& r) { r.method = "GET / HTTP/1.1\r\n"; })},
  };
  // The CONNECT line to a proxy is made from the same URL.
  HttpClientOptions viaProxy;
  // The proxy is the same server, so a CONNECT sent in spite of the bad URL would show up in its
  // connection count.
  viaProxy.proxy = HttpProxy{"127.0.0.1", static_cast<std::uint16_t>(server.port()), "", ""};
  for (const auto& options : {HttpClientOptions{}, viaProxy}) {
    auto client = makeClient(loop, options);
    for (const auto& c : cases) {
      auto out = sendNow(loop, client, c.request);
      ASSERT_TRUE(out.error) << c.what;
      EXPECT_EQ(out.error->kind(), HttpErrorKind::unknown) << c.what;
      // Searching backwards from position 0 can match only at the start, so this checks the prefix
      // of the message.
      EXPECT_EQ(out.error->message().rfind("FormatException: ", 0), 0u) << out.error->message();
      // An error text with the raw line break in it could forge lines in a log.
      EXPECT_EQ(out.error->message().find('\r'), std::string::npos) << c.what << ": the text must not echo it";
      EXPECT_FALSE(out.error->requestSent()) << c.what;
    }
  }
  // Seven cases with two clients make 14 requests and no connection. The check has to stand before
  // the request below, which does connect.
  EXPECT_EQ(server.connections(), 0);
  // A tab in a value is allowed.
  auto tab = with([](HttpRequest& r) { r.headers = {{"X-Note", "a\tb"}}; });
  ASSERT_TRUE(sendNow(loop, makeClient(loop), tab).response);
}

TEST(HttpClient, EachIdleConnectionClosesAtItsOwnLimit) {
  Loop loop;
  auto answerAndWait = [](ScriptedServer::Session& s) -> Task<void> {
    co_await s.readHead();
    co_await s.write(kOkHead + "ok");
    co_await s.hold();
  };
  ScriptedServer first(answerAndWait);
  ScriptedServer second(answerAndWait);
  HttpClientOptions options;
  options.idleTimeout = 1s;
  auto client = makeClient(loop, options);
  ASSERT_TRUE(sendNow(loop, client, get(first.url("/"))).response);
  // The second connection becomes idle 300 ms after the first, so their limits of 1 s fall at 1000
  // ms and 1300 ms.
  loop.clock.advance(300ms);
  ASSERT_TRUE(sendNow(loop, client, get(second.url("/"))).response);
  EXPECT_EQ(client->idleConnectionCount(), 2u);
  // 300 + 699 = 999 ms, the last moment at which both are open. One more millisecond closes the
  // first, and 299 + 1 more close the second.
  loop.clock.advance(699ms);
  EXPECT_EQ(client->idleConnectionCount(), 2u);
  loop.clock.advance(1ms);
  EXPECT_EQ(client->idleConnectionCount(), 1u) << "the first at 1 s";
  loop.clock.advance(299ms);
  EXPECT_EQ(client->idleConnectionCount(), 1u);
  loop.clock.advance(1ms);
  EXPECT_EQ(client->idleConnectionCount(), 0u) << "the second at 1.3 s, not at the next full sweep";
}

TEST(HttpClient, DefaultOptionsLimitTheConnectAndTheWaitBetweenReads) {
  Loop loop;
  testkit::FullBacklogListener listener;
  ScriptedServer silent([](ScriptedServer::Session& s) -> Task<void> {
    co_await s.readHead();
    // Sends 5 of the 10 announced bytes, so the client is caught between two reads of the body and
    // not before the head.
    co_await s.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234");
    co_await s.hold();
  });
  auto client = makeClient(loop);
  auto connecting = startSend(loop, client, get(listener.url("http", "/")));
  auto reading = startSend(loop, client, get(silent.url("/")));
  ASSERT_TRUE(testkit::pumpUntil(loop.io, [&] { return silent.requests() == 1; }));
  testkit::pumpUntilQuiet(loop.io);
  // No limit is set in this test, so the times are the defaults: both requests still wait at 29 s
  // and both have ended at 30 s. The clock stood still while the partial body arrived, so the two
  // limits run from the same moment.
  loop.clock.advance(29s);
  EXPECT_FALSE(connecting->done);
  EXPECT_FALSE(reading->done);
  loop.clock.advance(1s);
  auto a = finish(loop, connecting);
  auto b = finish(loop, reading);
  ASSERT_TRUE(a.error && b.error);
  EXPECT_EQ(a.error->kind(), HttpErrorKind::connectTimeout) << a.error->text();
  EXPECT_EQ(b.error->kind(), HttpErrorKind::receiveTimeout) << b.error->text();
}

namespace {

// Linux lists the open descriptors of the process here. The iterator holds one itself while it
// counts, but it does so in each call, so two results can still be compared.
std::size_t openDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

}  // namespace

TEST(HttpClient, NoDescriptorStaysOpenAfterACancelOrForcedCloseInAnyPhase) {
  Loop loop;
  {
    // The loop's reactor (epoll, timer and wake-up descriptors) is made on first use.
    ScriptedServer warmUp([](ScriptedServer::Session& s) -> Task<void> {
      co_await s.readHead();
      co_await s.write(kOkHead + "ok");
    });
    ASSERT_TRUE(sendNow(loop, makeClient(loop), get(warmUp.url("/"))).response);
  }
  struct Case {
    const char* what;
    bool https;
    bool listenerFull;  // connect never completes
    bool sendsHead;     // the server answers a head, then stalls the body
  };
  const Case cases[] = {
      {"connect", false, true, false},
      {"TLS handshake", true, false, false},
      {"body", false, false, true},
  };
  for (const bool force : {false, true}) {
    for (const auto& c : cases) {
      // Counted before the inner block opens its sockets. The block ends before the second count,
      // so the listener, the server and the request are gone by then.
      const auto before = openDescriptors();
      {
        testkit::FullBacklogListener listener;
        const bool sendsHead = c.sendsHead;
        ScriptedServer server([sendsHead](ScriptedServer::Session& s) -> Task<void> {
          if (sendsHead) {
            co_await s.readHead();
            co_await s.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart");
          }
          // For the TLS case this is the whole script: the client's handshake message gets no
          // reply and the handshake stays pending.
          co_await s.hold();
        });
        auto client = makeClient(loop);
        auto request = get(c.listenerFull ? listener.url("http", "/")
                                          : std::string(c.https ? "https" : "http") + "://127.0.0.1:" +
                                                std::to_string(server.port()) + "/");
        request.cancelToken = HttpCancelToken::create();
        auto outcome = startSend(loop, client, request);
        // Only this script reads a head, so only here can the count of requests reach one. In the
        // other cases the wait would not end with success.
        if (c.sendsHead) {
          ASSERT_TRUE(testkit::pumpUntil(loop.io, [&] { return server.requests() == 1; }));
        }
        testkit::pumpUntilQuiet(loop.io);
        EXPECT_FALSE(outcome->done) << c.what;
        if (force) {
          client->close(true);
        } else {
          request.cancelToken->cancel();
        }
        auto out = finish(loop, outcome);
        ASSERT_TRUE(out.error) << c.what;
        EXPECT_EQ(out.error->kind(), HttpErrorKind::cancel) << c.what << ": " << out.error->text();
        // Drops the test's reference to the client, then pumps so that handlers still queued can
        // run and let go of their sockets before the count.
        client.reset();
        testkit::pumpUntilQuiet(loop.io);
      }
      // The numbers must be equal, not just close: one socket left behind in a single phase is
      // enough to fail.
      EXPECT_EQ(openDescriptors(), before) << c.what << (force ? ", forced close" : ", cancel");
    }
  }
}

namespace {

const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// One request whose answer the test writes piece by piece over a socket
// pair, each piece once the client waits for more, so that each one comes
// in a read of its own.
struct PieceByPiece {
  asio::io_context io;
  testkit::VirtualClock clock{io};
  asio::ssl::context tls{asio::ssl::context::tls_client};
  testkit::SocketPairPeer peer;
  testkit::TempDir dir{"talpex-http-pieces"};
  std::shared_ptr<HttpClient> client;

  PieceByPiece() {
    HttpClientOptions options;
    // Connections come from the socket pair and not from the network, so the address in the
    // request URL is only a name here.
    options.connectionFactory = peer.factory(io.get_executor());
    client = HttpClient::create(io.get_executor(), tls, options, clock);
  }
  // The forced close ends whatever is still running, and the poll lets those coroutines finish
  // while the members they use still exist.
  ~PieceByPiece() {
    client->close(true);
    clock.poll();
  }

  // A GET, or a download into `path` when it is set; `close` ends the answer
  // after the last piece.
  httptest::Outcome exchange(const std::vector<std::string>& pieces, bool close, const std::string& path = "") {
    auto outcome = std::make_shared<httptest::Outcome>();
    // The coroutine holds its own references to the outcome and the client and its own copy of the
    // path, so it does not depend on the locals of this call.
    spawn::start(io.get_executor(), spawn::invoke([outcome, c = client, path]() -> Task<void> {
      try {
        const auto request = get("http://127.0.0.1/chunked");
        auto task = path.empty() ? c->send(request) : c->download(request, path);
        outcome->response = co_await std::move(task);
      } catch (const HttpError& e) {
        outcome->error = e;
      }
      outcome->done = true;
    }));
    clock.poll();
    for (const auto& piece : pieces) {
      // An exchange that is over before its last piece has taken an incomplete answer for a whole
      // one, or given up too soon.
      EXPECT_FALSE(outcome->done) << "the exchange ended before the piece " << testing::PrintToString(piece);
      EXPECT_TRUE(peer.write(piece));
      clock.poll();
    }
    // Ends only the writing side, so the client reads an orderly end of the stream after the bytes
    // already sent.
    if (close) peer.shutdownWrite();
    clock.poll();
    EXPECT_TRUE(outcome->done) << "the exchange never ended";
    return *outcome;
  }
};

}  // namespace

TEST(HttpClient, AChunkedEndSplitAfterTheLastSizeLineIsAValidEnd) {
  for (const bool download : {false, true}) {
    PieceByPiece h;
    const std::string path = download ? h.dir.file("body") : "";
    // After the size line "0" an empty line ends the message, and here its two characters come in
    // separate reads. The stream stays open, so the client must recognise the end from these bytes
    // alone.
    const auto out = h.exchange({kChunkedHead, "0\r\n", "\r", "\n"}, false, path);
    ASSERT_TRUE(out.response) << (out.error ? out.error->text() : "");
    EXPECT_EQ(out.response->status, 200);
    EXPECT_EQ(out.response->body, "");
    if (download) {
      // A download without a single body byte must still leave a file, of size zero.
      EXPECT_TRUE(std::filesystem::exists(path));
      EXPECT_EQ(std::filesystem::file_size(path), 0u);
    }
    EXPECT_EQ(h.client->idleConnectionCount(), 1u) << "a whole message keeps its connection";
  }
}

TEST(HttpClient, AChunkedReplyCutAfterTheLastSizeLineIsATruncatedMessage) {
  // Each cut lacks at least the last line feed of the empty line. No body data is missing, which
  // makes it tempting to call the answer complete. The first two differ only in whether the size
  // line comes in the same read as the head.
  const std::vector<std::string> cuts[] = {
      {kChunkedHead + "0\r\n"},
      {kChunkedHead, "0\r\n"},
      {kChunkedHead, "0\r\n", "\r"},
  };
  for (const bool download : {false, true}) {
    for (const auto& pieces : cuts) {
      const auto what = testing::PrintToString(pieces) + (download ? ", download" : "");
      PieceByPiece h;
      // Here the stream is closed after the last piece. For a chunked answer that close is no
      // valid end, unlike an answer that has neither length nor chunks.
      const auto out = h.exchange(pieces, true, download ? h.dir.file("body") : "");
      ASSERT_TRUE(out.error) << what;
      EXPECT_EQ(out.error->kind(), HttpErrorKind::connectionError) << what;
      EXPECT_NE(out.error->message().find("Connection closed before full response"), std::string::npos)
          << what << ": " << out.error->message();
    }
  }
}

}  // namespace http_client_itest
