// How the client treats what a connection factory does, with factories that
// never touch the network: failure kinds, the connect limit and its cancel.
#include <gtest/gtest.h>

#include <boost/asio/ssl/context.hpp>

#include "app/core/api/http/http_client.h"
#include "app/core/api/http/tls_socket.h"
#include "app/core/runtime/spawn.h"
#include "app/core/runtime/timeout.h"
#include "testing/virtual_clock.h"

namespace http_client_test {

using namespace talpex;
using namespace std::chrono_literals;

namespace {

// Runs real HttpClient requests against connection factories made of coroutines, so each connect
// outcome can be forced without a socket. A test typically gets a client from client(), sends
// through it with start() and then moves the virtual clock; the outcome comes back as an HttpError
// in a shared optional. The counters run over all requests of one Harness and show how often the
// factory was asked and how often a cancel action ran. The factory keeps a pointer to the Harness,
// so the Harness must live as long as the client may connect.
struct Harness {
  // Declared first because clock and ex are built from it; members are destroyed in reverse order,
  // so it also goes last.
  asio::io_context io;
  testkit::VirtualClock clock{io};
  asio::ssl::context tls{asio::ssl::context::tls_client};
  Executor ex = io.get_executor();
  int calls = 0;
  int cancels = 0;

  // Each new connection calls connect() again and so gets a coroutine of its own, which lets two
  // requests on one client wait independently.
  std::shared_ptr<HttpClient> client(std::function<Task<std::unique_ptr<HttpStream>>()> connect,
                                     std::optional<Duration> connectTimeout = std::nullopt) {
    HttpClientOptions options;
    options.connectTimeout = connectTimeout;
    options.connectionFactory = [this, connect](const HttpOrigin&) {
      ++calls;
      // The cancel action only counts. It does not stop the coroutine, so a given-up connect runs
      // on, which the connect limit test relies on.
      return PendingConnection{connect(), [this] { ++cancels; }};
    };
    return HttpClient::create(ex, tls, options, clock);
  }

  // Starts a GET; the result is filled in when it ends.
  std::shared_ptr<std::optional<HttpError>> start(std::shared_ptr<HttpClient> c, HttpRequest request = {}) {
    if (request.url.empty()) request.url = "https://api.test/hello";
    // Shared by the caller and the coroutine. It stays empty while the request runs, which is how
    // a test sees that nothing has ended yet.
    auto result = std::make_shared<std::optional<HttpError>>();
    spawn::start(ex, spawn::invoke([c, request, result]() -> Task<void> {
      try {
        // A success also fills the optional, with a message that no test expects, so it cannot
        // pass for the failure under test.
        co_await c->send(request);
        *result = HttpError(HttpErrorKind::unknown, "unexpected success");
      } catch (const HttpError& e) {
        *result = e;
      }
    }));
    return result;
  }
};

// Keeps the error as its own type E, so the throw reaches the client as exactly that type and not
// as a base class.
template <typename E>
std::function<Task<std::unique_ptr<HttpStream>>()> failing(E error) {
  return [error]() -> Task<std::unique_ptr<HttpStream>> {
    throw error;
    // Never reached, but it makes the lambda a coroutine. Without it the throw would leave
    // connect() itself, before a PendingConnection exists, which is the case of the next test.
    co_return nullptr;
  };
}

}  // namespace

TEST(HttpClientFactory, FailuresOfTheFactoryMapToTheKindsTheBackendClientTests) {
  struct Case {
    const char* what;
    std::function<Task<std::unique_ptr<HttpStream>>()> connect;
    HttpErrorKind kind;
    std::string message;
  };
  // The type alone does not settle the kind: a SocketError saying "Connection timed out" becomes
  // connectTimeout, while one saying "cancelled" becomes connectionError and not cancel. A
  // TimeoutError ends as unknown. An HttpError keeps its kind and its message without a prefix.
  const Case cases[] = {
      {"socket time-out", failing(SocketError("Connection timed out")), HttpErrorKind::connectTimeout,
       "SocketException: Connection timed out"},
      {"no channel", failing(SocketError("Edge connect failed: no channel available")),
       HttpErrorKind::connectionError, "SocketException: Edge connect failed: no channel available"},
      {"edge cancel", failing(SocketError("cancelled")), HttpErrorKind::connectionError, "SocketException: cancelled"},
      {"certificate", failing(BadCertificateError("CERTIFICATE_VERIFY_FAILED: Hostname mismatch")),
       HttpErrorKind::badCertificate, "HandshakeException: CERTIFICATE_VERIFY_FAILED: Hostname mismatch"},
      {"other TLS", failing(TlsError("wrong version number")), HttpErrorKind::unknown,
       "HandshakeException: wrong version number"},
      {"TLS time-out", failing(TimeoutError("channel cf: overall budget exceeded")), HttpErrorKind::unknown,
       "TimeoutException: channel cf: overall budget exceeded"},
      {"race exhausted", failing(StateError("happyEyeballsRace: all racers failed")), HttpErrorKind::unknown,
       "Bad state: happyEyeballsRace: all racers failed"},
      {"cancelled", failing(CancelledError("stop")), HttpErrorKind::cancel, "Cancelled: stop"},
      {"proxy", failing(HttpError(HttpErrorKind::connectionError, "Proxy refused")), HttpErrorKind::connectionError,
       "Proxy refused"},
  };
  for (const auto& c : cases) {
    Harness h;
    auto result = h.start(h.client(c.connect));
    h.clock.runUntilIdle();
    ASSERT_TRUE(*result) << c.what;
    EXPECT_EQ((*result)->kind(), c.kind) << c.what << ": " << (*result)->text();
    EXPECT_EQ((*result)->message(), c.message) << c.what;
    // A connect that failed by itself has nothing left to give up, so its cancel action must not
    // run.
    EXPECT_EQ(h.cancels, 0) << c.what;
  }
}

TEST(HttpClientFactory, AFactoryThatThrowsAtOnceFailsTheRequestTheSameWay) {
  Harness h;
  HttpClientOptions options;
  // Throws from the factory call itself, so there is neither a task to await nor a cancel action
  // to run.
  options.connectionFactory = [](const HttpOrigin&) -> PendingConnection {
    throw SocketError("Failed host lookup: 'api.test'");
  };
  auto result = h.start(HttpClient::create(h.ex, h.tls, options, h.clock));
  h.clock.runUntilIdle();
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->kind(), HttpErrorKind::connectionError);
}

TEST(HttpClientFactory, ConnectLimitRunsTheCancelActionOnceAndTheRequestLimitWins) {
  Harness h;
  bool finished = false;
  // A connect that takes an hour and does not listen to cancellation.
  auto slow = [&]() -> Task<std::unique_ptr<HttpStream>> {
    co_await h.clock.sleepFor(std::chrono::hours(1));
    finished = true;
    throw SocketError("late");
  };
  // The 3 s are the client's default. The first request takes them, the second brings its own 30
  // s.
  auto client = h.client(slow, 3s);
  auto byClient = h.start(client);
  HttpRequest longer;
  longer.url = "https://api.test/other";
  longer.connectTimeout = 30s;
  auto byRequest = h.start(client, longer);
  // One millisecond short of the limit: 2999 ms leaves the request open, and 1 ms more makes the
  // 3000 ms named in the message.
  h.clock.advance(2999ms);
  EXPECT_FALSE(*byClient);
  h.clock.advance(1ms);
  ASSERT_TRUE(*byClient);
  EXPECT_EQ((*byClient)->kind(), HttpErrorKind::connectTimeout);
  EXPECT_EQ((*byClient)->message(), "Connecting to api.test:443 timed out after 3000 ms");
  EXPECT_EQ(h.cancels, 1);
  // The clock stands at 3 s, so 27 s more reach the 30 s of the second request. Its limit replaced
  // the client's; otherwise both would have ended at 3 s.
  h.clock.advance(27s);
  ASSERT_TRUE(*byRequest);
  EXPECT_EQ((*byRequest)->kind(), HttpErrorKind::connectTimeout);
  EXPECT_EQ(h.cancels, 2);
  // The abandoned connects run to their end without reaching anyone.
  h.clock.runUntilIdle();
  // Set only after the full hour, which proves that the connects went on after their requests had
  // failed. Their late SocketError changes neither counter.
  EXPECT_TRUE(finished);
  EXPECT_EQ(h.calls, 2);
  EXPECT_EQ(h.cancels, 2);
}

TEST(HttpClientFactory, ACallerThatRacesSendAgainstATimerGivesUpThePendingConnect) {
  Harness h;
  auto never = [&]() -> Task<std::unique_ptr<HttpStream>> {
    co_await h.clock.sleepFor(std::chrono::hours(1));
    co_return nullptr;
  };
  // No connect limit is set here, so the one cancel counted below can only come from the caller
  // dropping send() after 1 s.
  auto client = h.client(never);
  std::string error;
  spawn::start(h.ex, spawn::invoke([&]() -> Task<void> {
    HttpRequest request;
    request.url = "https://api.test/";
    try {
      co_await timeout::within(h.clock, 1s, client->send(request), "outer limit");
    } catch (const std::exception& e) {
      error = e.what();
    }
  }));
  h.clock.advance(1s);
  EXPECT_EQ(error, "TimeoutException after 0:00:01.000000: outer limit");
  EXPECT_EQ(h.cancels, 1);
}

}  // namespace http_client_test
