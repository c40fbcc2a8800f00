// The raced edge connect against real TLS fronts on loopback, and the
// signed-list download against nginx. All fronts listen on one port (picked
// free), which the URLs name, so no fixed port is needed:
//   127.0.0.1  nginx, leaf for "localhost" (the API host, system resolver)
//   127.0.0.2  nginx, good front: leaf for localhost, front-a.test and its IP
//   127.0.0.3  nginx, leaf of the trusted CA for "other.test" only
//   127.0.0.4  nothing: refuses
//   127.0.0.5  accepts and never answers the TLS handshake
//   127.0.0.6  full accept queue: the connect hangs
//   127.0.0.7  nginx, second good front: leaf for localhost and front-b.test
#include <gtest/gtest.h>

#include <fstream>

#include <boost/asio/ssl/context.hpp>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/write.hpp>

#include "app/core/api/edge/edge_connection_manager.h"
#include "testing/edge_manager_peer.h"
#include "app/core/api/edge/oob/edge_oob_http_get.h"
#include "app/core/api/edge/shared_preferences_edge_ip_store.h"
#include "app/core/runtime/spawn.h"
#include "testing/free_port.h"
#include "testing/full_backlog_listener.h"
#include "testing/loop_pump.h"
#include "testing/nginx_fixture.h"
#include "testing/scripted_server.h"
#include "testing/temp_dir.h"
#include "testing/tls_fixture.h"
#include "testing/virtual_clock.h"
#include "testing/edge_test_support.h"

namespace edge_dial_itest {

using namespace talpex;
using namespace std::chrono_literals;
using testkit::ScriptedServer;

namespace {

using testkit::free_port::sharedFreePort;

// Shared servers for the tests below. Declaration order matters: dir must exist before ca writes
// into its path, and the servers, declared last, are destroyed before the directory and the
// certificates they use.
struct Fronts {
  testkit::TempDir dir{"talpex-edge-fronts"};
  testkit::TlsFixture ca{dir.path()};
  unsigned port = sharedFreePort();
  std::unique_ptr<testkit::NginxFixture> nginx;
  std::unique_ptr<ScriptedServer> silent;
  std::unique_ptr<testkit::FullBacklogListener> backlog;

  Fronts() {
    const auto api = ca.issue("api", {"localhost"}, {"127.0.0.1"});
    const auto a = ca.issue("front-a", {"localhost", "front-a.test"}, {"127.0.0.2"});
    const auto other = ca.issue("other", {"other.test"});
    const auto b = ca.issue("front-b", {"localhost", "front-b.test"}, {"127.0.0.7"});
    // /sni echoes the server name from the TLS handshake, so a test can read from the body which
    // SNI was sent. /fail gives an error status together with a body.
    const std::string extra =
        "    location = /sni { default_type text/plain; return 200 $ssl_server_name; }\n"
        "    location = /fail { default_type application/json; return 500 '{\"error\":\"boom\"}'; }\n";
    // The four servers share the port and differ by loopback address and certificate, so the
    // dialled address alone decides which one answers.
    nginx = std::make_unique<testkit::NginxFixture>(std::vector<testkit::NginxFixture::Server>{
        {"127.0.0.1", port, api.certPath, api.keyPath, extra},
        {"127.0.0.2", port, a.certPath, a.keyPath, extra},
        {"127.0.0.3", port, other.certPath, other.keyPath, extra},
        {"127.0.0.7", port, b.certPath, b.keyPath, extra},
    });
    nginx->start();
    // The TCP connect succeeds here, but the session just holds, so a client gets stuck in the
    // handshake. That reaches the TLS limit, where the backlog listener below reaches the TCP one.
    silent = std::make_unique<ScriptedServer>(
        [](ScriptedServer::Session& s) -> Task<void> { co_await s.hold(); }, "127.0.0.5", port);
    backlog = std::make_unique<testkit::FullBacklogListener>("127.0.0.6", port);
    std::ofstream(nginx->files() + "/edge.json") << R"({"alg":"ed25519","payload":"{}"})";
    // In UTF-8 the byte E9 opens a three-byte sequence, yet a quote follows it, so this body is
    // invalid UTF-8. Binary mode keeps the bytes exactly as written.
    std::ofstream(nginx->files() + "/latin1.json", std::ios::binary) << "{\"name\":\"caf\xe9\"}";
  }
  // Built on the first call and then kept until the process ends, so the tests share one set of
  // servers. A test must therefore leave the fronts and their files as it found them.
  static Fronts& get() {
    static Fronts fronts;
    return fronts;
  }
  // Uses the host that Loop::manager sets as apiHost. Only such URLs enter the channel race; a URL
  // with another host is dialled directly.
  std::string apiUrl(const std::string& path) const { return "https://localhost:" + std::to_string(port) + path; }
};

// One address per channel, so the 250 ms stagger between addresses never plays a part here and
// only the start times of the channels matter.
EdgeChannel front(std::string id, std::string ip, std::int64_t priority, std::string sni = "localhost") {
  return edge_test::tlsChannel(std::move(id), {std::move(ip)}, priority, std::move(sni));
}

// Real sockets on a virtual clock: the I/O moves when the loop is pumped, while limits and
// staggers move only when a test calls advance. Declare it first in a test, since the manager
// keeps pointers to its tls and clock.
struct Loop {
  asio::io_context io;
  testkit::VirtualClock clock{io};
  asio::ssl::context tls = Fronts::get().ca.clientContext();
  Executor ex = io.get_executor();
  std::shared_ptr<Preferences> prefs = Preferences::inMemory();

  std::shared_ptr<EdgeConnectionManager> manager(std::vector<EdgeChannel> channels) {
    // No dialer is set, so the manager opens real TCP and TLS connections to the fronts.
    EdgeConnectionManager::Options o;
    o.apiHost = "localhost";
    o.channels = std::move(channels);
    o.store = std::make_shared<SharedPreferencesEdgeIpStore>(prefs);
    o.tls = &tls;
    o.clock = &clock;
    return EdgeConnectionManager::create(ex, std::move(o));
  }
};

struct Outcome {
  bool done = false;
  std::optional<HttpResponse> response;
  std::optional<HttpError> error;
};

// Starts a GET and returns before it has finished; the caller pumps the loop until done is set.
// The coroutine holds its own copies of the client and the outcome pointer, so both live as long
// as it does.
std::shared_ptr<Outcome> startGet(Loop& loop, std::shared_ptr<HttpClient> client, std::string url) {
  auto out = std::make_shared<Outcome>();
  spawn::start(loop.ex, spawn::invoke([=]() -> Task<void> {
    HttpRequest request;
    request.url = url;
    auto send = client->send(std::move(request));
    try {
      out->response = co_await std::move(send);
    } catch (const HttpError& e) {
      // Only HttpError counts as an expected end. Any other exception would leave done false, and
      // the waiting test would fail on its pump.
      out->error = e;
    }
    out->done = true;
  }));
  return out;
}

// Reading resets the telemetry, so call this once, after the dials have ended. Indexing the result
// with an id that recorded nothing gives fresh default counts instead of an error.
std::map<std::string, EdgeOutcomeCounts> countsOf(EdgeTelemetry& telemetry) {
  std::map<std::string, EdgeOutcomeCounts> out;
  for (const auto& c : telemetry.snapshotAndReset().channels) out[c.id] = c.byOutcome;
  return out;
}

}  // namespace

TEST(EdgeDial, RacesPastBrokenFrontsToTheGoodOneWithItsOwnSni) {
  Loop loop;
  Fronts::get();
  auto manager = loop.manager({front("refuses", "127.0.0.4", 1), front("wrong-name", "127.0.0.3", 2),
                               front("silent", "127.0.0.5", 3), front("backlog", "127.0.0.6", 4),
                               front("good", "127.0.0.2", 5, "front-a.test")});
  auto client = manager->createHttpClient();
  auto out = startGet(loop, client, Fronts::get().apiUrl("/sni"));
  // refuses and wrong-name fail at once, each starting the next; silent
  // and backlog hang, so good starts 1 s and 2 s later by the stagger.
  testkit::pumpUntilQuiet(loop.io);
  // No virtual time has passed yet. The two quick failures let silent start at 0 s, which puts
  // backlog at 1 s and good at 2 s.
  EXPECT_FALSE(out->done);
  loop.clock.advance(1s);
  testkit::pumpUntilQuiet(loop.io);
  EXPECT_FALSE(out->done);
  loop.clock.advance(1s);
  ASSERT_TRUE(testkit::pumpUntil(loop.io, [&] { return out->done; }));
  ASSERT_TRUE(out->response) << out->error->text();
  EXPECT_EQ(out->response->body, "front-a.test") << "the channel's own SNI reached the front";
  EXPECT_EQ(out->response->connectionTag, "good");
  EXPECT_EQ(manager->activeChannelId(), "good");
  EXPECT_EQ(manager->lastGoodIps().at("good"), "127.0.0.2");

  // The hanging dials end at their limits: 4 s TLS, 3 s TCP.
  loop.clock.advance(5s);
  // A losing dial is counted only when it ends. silent began at 0 s and ends at 4 s; backlog began
  // at 1 s and ends at 1 + 3 = 4 s. The clock now stands at 7 s, past both.
  testkit::pumpUntilQuiet(loop.io);
  auto counts = countsOf(manager->telemetry());
  EXPECT_EQ(counts["refuses"].tcpFail, 1);
  EXPECT_EQ(counts["wrong-name"].tlsFail, 1);
  EXPECT_EQ(counts["silent"].timeout, 1);
  // A TCP connect that runs into its limit counts as tcpFail; timeout is what the stalled TLS
  // handshake of silent gives.
  EXPECT_EQ(counts["backlog"].tcpFail, 1);
  EXPECT_EQ(counts["good"].success, 1);
  client->close(true);
}

TEST(EdgeDial, TheRawClientGivesUpAfterThreeSecondsAndCancelsTheDials) {
  Loop loop;
  Fronts::get();
  auto manager = loop.manager({front("silent", "127.0.0.5", 1), front("backlog", "127.0.0.6", 2)});
  int rescues = 0;
  manager->setRescueHook([&] { ++rescues; });
  auto client = manager->createHttpClient();
  auto out = startGet(loop, client, Fronts::get().apiUrl("/sni"));
  testkit::pumpUntilQuiet(loop.io);
  loop.clock.advance(1s);
  testkit::pumpUntilQuiet(loop.io);
  // 1 s + 2 s reaches the client's 3 s limit while both dials are still open: silent would end at
  // 4 s, and backlog, started at 1 s, at 4 s as well.
  loop.clock.advance(2s);
  ASSERT_TRUE(testkit::pumpUntil(loop.io, [&] { return out->done; }));
  ASSERT_TRUE(out->error);
  EXPECT_EQ(out->error->kind(), HttpErrorKind::connectTimeout) << out->error->text();
  // The dials run on to their own limits and end as cancelled.
  loop.clock.advance(5s);
  testkit::pumpUntilQuiet(loop.io);
  auto counts = countsOf(manager->telemetry());
  // Without the cancel at 3 s these would be one timeout and one tcpFail, as in the race test
  // above. The token takes precedence over the way the dial itself ended.
  EXPECT_EQ(counts["silent"].canceled, 1);
  EXPECT_EQ(counts["backlog"].canceled, 1);
  EXPECT_FALSE(manager->activeChannelId());
  // No system-resolver channel took part, yet a cancelled connect skips the
  // fallback to the API host's name; the failed connect asked for a rescue.
  EXPECT_EQ(rescues, 1);
  client->close(true);
}

TEST(EdgeDial, PooledConnectionsNameTheirChannelSoThePenaltyHitsThatOne) {
  Loop loop;
  Fronts::get();
  auto manager = loop.manager({front("a", "127.0.0.2", 1, "front-a.test"), front("b", "127.0.0.7", 2, "front-b.test")});
  auto client = manager->createHttpClient();
  auto first = startGet(loop, client, Fronts::get().apiUrl("/sni"));
  ASSERT_TRUE(testkit::pumpUntil(loop.io, [&] { return first->done; }));
  ASSERT_TRUE(first->response) << first->error->text();
  EXPECT_EQ(first->response->connectionTag, "a");
  // The rest of the test depends on this idle connection. With an empty pool the next request
  // would open a new one and could not show whose tag a reused connection carries.
  ASSERT_EQ(client->idleConnectionCount(), 1u);

  // Meanwhile another connect made "b" the active channel.
  manager->setActiveChannelId("b");

  // The next requests ride the pooled connection of "a": their answers and
  // failures still name "a", and the penalty bans "a", not the active "b".
  auto failed = startGet(loop, client, Fronts::get().apiUrl("/fail"));
  ASSERT_TRUE(testkit::pumpUntil(loop.io, [&] { return failed->done; }));
  ASSERT_TRUE(failed->error);
  EXPECT_EQ(failed->error->kind(), HttpErrorKind::badResponse);
  EXPECT_EQ(failed->error->connectionTag(), "a");
  ASSERT_TRUE(failed->error->response());
  EXPECT_EQ(failed->error->response()->connectionTag, "a");

  // The tag comes from the error itself. Without it the penalty would fall on the active channel,
  // here "b", which did not carry the request.
  manager->penalizeActiveChannel(false, failed->error->connectionTag());
  EXPECT_EQ(EdgeManagerPeer::bannedChannelIds(*manager), std::set<std::string>{"a"});
  EXPECT_EQ(manager->activeChannelId(), "b");

  // A new connection now goes to "b".
  auto fresh = manager->createHttpClient();
  // The new client has a pool of its own and so must connect, while the manager with its ban on
  // "a" is shared. Through the old client the request could still ride the open connection of "a".
  auto next = startGet(loop, fresh, Fronts::get().apiUrl("/sni"));
  ASSERT_TRUE(testkit::pumpUntil(loop.io, [&] { return next->done; }));
  ASSERT_TRUE(next->response) << next->error->text();
  EXPECT_EQ(next->response->body, "front-b.test");
  EXPECT_EQ(next->response->connectionTag, "b");
  client->close(true);
  fresh->close(true);
}

TEST(EdgeDial, FallsBackToTheApiHostByNameWhenTheSystemResolverChannelIsBanned) {
  Loop loop;
  Fronts::get();
  EdgeChannel anycast = EdgeChannel::cfAnycast("localhost");
  auto manager = loop.manager({anycast, front("refuses", "127.0.0.4", 10)});
  // A penalty without a tag hits the active channel, so naming cf-anycast active first is how the
  // test gets it banned. That leaves "refuses" alone in the race, and its failure leads to the
  // fallback.
  manager->setActiveChannelId("cf-anycast");
  manager->penalizeActiveChannel(false);
  auto client = manager->createHttpClient();
  auto out = startGet(loop, client, Fronts::get().apiUrl("/sni"));
  ASSERT_TRUE(testkit::pumpUntil(loop.io, [&] { return out->done; }));
  ASSERT_TRUE(out->response) << out->error->text();
  EXPECT_EQ(out->response->body, "localhost") << "resolved by the system to 127.0.0.1";
  EXPECT_EQ(out->response->connectionTag, EdgeConnectionManager::systemResolverFallbackTag)
      << "the fallback is no channel";
  EXPECT_FALSE(manager->activeChannelId());
  // A rejection of the answer it carried bans no channel.
  const auto banned = EdgeManagerPeer::bannedChannelIds(*manager);
  // The set is compared with its earlier state, not with an empty one, because cf-anycast is still
  // banned from the start of the test.
  manager->penalizeActiveChannel(false, out->response->connectionTag);
  EXPECT_EQ(EdgeManagerPeer::bannedChannelIds(*manager), banned);
  client->close(true);
}

TEST(EdgeDial, AnotherHostIsDialledDirectlyWithItsOwnName) {
  Loop loop;
  Fronts::get();
  auto manager = loop.manager({front("refuses", "127.0.0.4", 1)});
  auto client = manager->createHttpClient();
  // The IP literal differs from apiHost, so the channel "refuses" is never tried. The handshake
  // passes because front-a's certificate lists 127.0.0.2.
  auto out = startGet(loop, client, "https://127.0.0.2:" + std::to_string(Fronts::get().port) + "/hello");
  ASSERT_TRUE(testkit::pumpUntil(loop.io, [&] { return out->done; }));
  ASSERT_TRUE(out->response) << out->error->text();
  EXPECT_EQ(out->response->body, R"({"ok":true})");
  EXPECT_FALSE(manager->telemetry().hasData());
  client->close(true);
}

namespace {

// An empty body means either "still running" or "gave up", so check done before reading it.
struct Got {
  bool done = false;
  std::optional<std::string> body;
};

std::shared_ptr<Got> startOobGet(Loop& loop, std::string url) {
  auto got = std::make_shared<Got>();
  auto get = edge_oob_http_get::make(loop.ex, loop.tls, loop.clock);
  spawn::start(loop.ex, spawn::invoke([=]() -> Task<void> {
    auto fetch = get(url);
    // There is no catch here: the getter is expected to report each failure as an empty optional.
    // A throw would leave done false and fail the test.
    got->body = co_await std::move(fetch);
    got->done = true;
  }));
  return got;
}

}  // namespace

TEST(EdgeOobHttpGet, AnswersOnlyTheStrictUtf8BodyOfA200) {
  Loop loop;
  const auto base = "https://127.0.0.2:" + std::to_string(Fronts::get().port);
  struct Case {
    const char* what;
    std::string path;
    std::optional<std::string> body;
  };
  const Case cases[] = {
      {"200", "/files/edge.json", std::string(R"({"alg":"ed25519","payload":"{}"})")},
      {"404", "/files/missing.json", std::nullopt},
      {"500 with a body", "/fail", std::nullopt},
      {"302 not followed", "/redirect", std::nullopt},
      {"invalid UTF-8", "/files/latin1.json", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = startOobGet(loop, base + c.path);
    ASSERT_TRUE(testkit::pumpUntil(loop.io, [&] { return got->done; })) << c.what;
    // Compares optionals, so an empty string would not pass for "no body".
    EXPECT_EQ(got->body, c.body) << c.what;
  }
  // A certificate for another name, and a refused port, give none too.
  for (const auto& url : {"https://127.0.0.3:" + std::to_string(Fronts::get().port) + "/files/edge.json",
                          "https://127.0.0.4:" + std::to_string(Fronts::get().port) + "/files/edge.json"}) {
    auto got = startOobGet(loop, url);
    ASSERT_TRUE(testkit::pumpUntil(loop.io, [&] { return got->done; })) << url;
    EXPECT_FALSE(got->body) << url;
  }
}

TEST(EdgeOobHttpGet, GivesUpOnASlowServerAtEachLimit) {
  Loop loop;
  // No answer at all: the head limit (8 s).
  ScriptedServer mute([](ScriptedServer::Session& s) -> Task<void> {
    // The request is read first, so the client has sent everything and is waiting for nothing but
    // the response head.
    co_await s.readRequest();
    co_await s.hold();
  });
  auto head = startOobGet(loop, mute.url("/edge.json"));
  testkit::pumpUntilQuiet(loop.io);
  loop.clock.advance(7s);
  testkit::pumpUntilQuiet(loop.io);
  EXPECT_FALSE(head->done);
  loop.clock.advance(1s);
  ASSERT_TRUE(testkit::pumpUntil(loop.io, [&] { return head->done; }));
  EXPECT_FALSE(head->body);

  // A body that trickles, never 8 s apart, yet takes longer than 8 s in all.
  ScriptedServer trickle([](ScriptedServer::Session& s) -> Task<void> {
    co_await s.readRequest();
    // The length of 9 is the sum of the three pieces: 4 bytes here, then 2 and 3. The body is thus
    // complete only after the last piece, and the connection stays open afterwards, so the end
    // must come from the length.
    co_await s.write("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n{\"a\"");
    co_await s.waitReleased(1);
    co_await s.write(":1");
    co_await s.waitReleased(2);
    co_await s.write("}  ");
    co_await s.hold();
  });
  auto body = startOobGet(loop, trickle.url("/edge.json"));
  testkit::pumpUntilQuiet(loop.io);
  loop.clock.advance(5s);
  trickle.release();
  testkit::pumpUntilQuiet(loop.io);
  EXPECT_FALSE(body->done);
  loop.clock.advance(3s);  // 8 s since the head, 3 s since the last bytes
  // A limit restarted by each piece would last until 5 + 8 = 13 s. Ending at 8 s shows that it
  // covers the body as a whole.
  ASSERT_TRUE(testkit::pumpUntil(loop.io, [&] { return body->done; }));
  EXPECT_FALSE(body->body);

  // The same trickle within 8 s is read whole.
  auto quick = startOobGet(loop, trickle.url("/edge.json"));
  testkit::pumpUntilQuiet(loop.io);
  loop.clock.advance(2s);
  trickle.release();
  testkit::pumpUntilQuiet(loop.io);
  loop.clock.advance(2s);
  trickle.release();
  ASSERT_TRUE(testkit::pumpUntil(loop.io, [&] { return quick->done; }));
  // The two trailing spaces belong to the 9 bytes and must come back untrimmed.
  EXPECT_EQ(quick->body, std::string("{\"a\":1}  "));
}

namespace {

// Copies bytes one way until either side ends.
Task<void> pipe(asio::ip::tcp::socket& from, asio::ip::tcp::socket& to) {
  // One buffer is enough, because each chunk is written out in full before the next read. Both
  // sockets are held by reference and must outlive this coroutine.
  char buffer[4096];
  for (;;) {
    // kTuple returns the error as a value, so a closed connection ends the copy quietly instead of
    // throwing into the relay session.
    auto [ec, n] = co_await from.async_read_some(asio::buffer(buffer), kTuple);
    if (ec) co_return;
    auto [writeError, written] = co_await asio::async_write(to, asio::buffer(buffer, n), kTuple);
    if (writeError) co_return;
  }
}

}  // namespace

TEST(EdgeDial, AHandshakeThatEndsAfterTheConnectWasCancelledRecordsNoSuccess) {
  Loop loop;
  const unsigned port = Fronts::get().port;
  // A relay to front-a that holds the TLS handshake until the test lets it on.
  ScriptedServer relay(
      [port](ScriptedServer::Session& s) -> Task<void> {
        // Until the release nothing is read or forwarded. The client's TCP connect has succeeded,
        // but its first handshake message gets no reply.
        co_await s.waitReleased(1);
        asio::ip::tcp::socket up(s.socket.get_executor());
        co_await up.async_connect({asio::ip::make_address("127.0.0.2"), static_cast<std::uint16_t>(port)},
                                  asio::use_awaitable);
        using namespace asio::experimental::awaitable_operators;
        // A handshake needs both directions at once, so the two copies run side by side. When one
        // ends, the operator cancels the other and the session can finish.
        co_await (pipe(s.socket, up) || pipe(up, s.socket));
      },
      "127.0.0.8", port);
  auto manager = loop.manager({front("relayed", "127.0.0.8", 1, "front-a.test")});
  // The test calls the manager's connect directly to hold the token itself and choose the moment
  // of the cancel.
  auto token = std::make_shared<EdgeConnectionManager::CancelToken>();
  bool done = false;
  std::string error;
  spawn::start(loop.ex, spawn::invoke([&]() -> Task<void> {
    auto connect = EdgeManagerPeer::connect(*manager, HttpOrigin{"https", "localhost", static_cast<std::uint16_t>(port)},
                                            token);
    try {
      auto socket = co_await std::move(connect);
      error = socket ? "a socket" : "no socket";
    } catch (const std::exception& e) {
      error = e.what();
    }
    done = true;
  }));
  // Waits until the relay has accepted, so that the cancel lands during the handshake and not
  // before the dial. The virtual clock is never advanced in this test, so no time limit can end
  // the dial first.
  ASSERT_TRUE(testkit::pumpUntil(loop.io, [&] { return relay.connections() == 1; }));
  testkit::pumpUntilQuiet(loop.io);
  // Cancel must come before release. In the reverse order the handshake might finish first and
  // count as a normal win.
  token->cancel();
  relay.release();
  ASSERT_TRUE(testkit::pumpUntil(loop.io, [&] { return done; }));
  EXPECT_EQ(error, "SocketException: cancelled");
  auto counts = countsOf(manager->telemetry());
  EXPECT_EQ(counts["relayed"].success, 0);
  // The zero above would also hold for a channel that was never dialled; this count proves that
  // the dial took place and was recorded as cancelled.
  EXPECT_EQ(counts["relayed"].canceled, 1);
  EXPECT_FALSE(manager->activeChannelId());
  EXPECT_TRUE(manager->lastGoodIps().empty());
}

}  // namespace edge_dial_itest
