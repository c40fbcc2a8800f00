// TLS client sockets over real TCP connections to nginx.
#include "tests/core/api/http/http_itest_support.h"
#include "app/core/api/tls_context.h"
#include "testing/scripted_server.h"

namespace tls_socket_itest {

using namespace talpex;
using namespace talpex::httptest;

namespace {

// Opens real TCP connections to loopback peers, runs the client side of the TLS handshake on them
// and records how it ended. secureTo does this in one call: it starts the coroutine, pumps the
// loop until done is set and returns either a stream or an error text, with a flag for certificate
// refusals. The handshake limit counts on the loop's virtual clock, so the last test, which needs
// that clock to move halfway, starts its coroutine itself.
struct Secured {
  bool done = false;
  std::unique_ptr<TlsStream> stream;
  std::string error;
  bool badCertificate = false;
};

// The coroutine holds references to the parameters and to result, so this function has to pump
// until done before it returns. A null tls means the loop's own context, which trusts the test CA.
Secured secureTo(Loop& loop, const std::string& address, unsigned port, std::string sni, TlsVerify verify,
                 asio::ssl::context* tls = nullptr) {
  Secured result;
  spawn::start(loop.ex, spawn::invoke([&]() -> Task<void> {
    try {
      auto socket = std::make_unique<TcpSocket>(loop.ex);
      co_await socket->async_connect({asio::ip::make_address(address), static_cast<std::uint16_t>(port)},
                                     asio::use_awaitable);
      result.stream = co_await tls_socket::secure(std::move(socket), tls ? *tls : loop.tls, sni, verify, 4s, loop.clock);
    } catch (const BadCertificateError& e) {
      // Set in this handler alone, so a test can tell a refused certificate from any other failed
      // handshake.
      result.badCertificate = true;
      result.error = e.text();
    } catch (const std::exception& e) {
      result.error = e.what();
    }
    // Placed after the handlers so that a failure ends the pumping as well.
    result.done = true;
  }));
  EXPECT_TRUE(testkit::pumpUntil(loop.io, [&] { return result.done; }));
  return result;
}

}  // namespace

TEST(TlsSocket, ChecksTheNameAndTheChainUnlessReachabilityAcceptsAny) {
  Loop loop;
  const auto& peers = Peers::get();
  struct Case {
    const char* what;
    std::string address;
    Peers::Server server;
    std::string sni;
    TlsVerify verify;
    bool ok;
  };
  const auto strict = TlsVerify::defaultTrust;
  const auto any = TlsVerify::acceptAnyCertificateForReachability;
  // Strict checks need both a trusted chain and a matching subject alternative name. An IP address
  // as the name matches an IP entry, while a host found only in the subject CN does not count. The
  // last two rows repeat refused peers with the reachability mode, and there both handshakes
  // succeed.
  const Case cases[] = {
      {"api name", "127.0.0.1", Peers::good, "api.test", strict, true},
      {"relay front name", "127.0.0.1", Peers::good, "front-b.test", strict, true},
      {"IP SAN", "127.0.0.1", Peers::good, "127.0.0.1", strict, true},
      {"name not in leaf", "127.0.0.1", Peers::good, "elsewhere.test", strict, false},
      {"leaf for another name", "127.0.0.2", Peers::wrongName, "api.test", strict, false},
      {"untrusted authority", "127.0.0.3", Peers::untrusted, "api.test", strict, false},
      {"host only in the subject CN", "127.0.0.4", Peers::cnOnly, "api.test", strict, false},
      {"expired leaf", "127.0.0.5", Peers::expired, "api.test", strict, false},
      {"self-signed leaf", "127.0.0.6", Peers::selfSigned, "api.test", strict, false},
      {"reachability: another name", "127.0.0.2", Peers::wrongName, "api.test", any, true},
      {"reachability: untrusted", "127.0.0.3", Peers::untrusted, "api.test", any, true},
  };
  for (const auto& c : cases) {
    auto r = secureTo(loop, c.address, peers.port(c.server), c.sni, c.verify);
    EXPECT_EQ(r.stream != nullptr, c.ok) << c.what << ": " << r.error;
    if (!c.ok) {
      EXPECT_TRUE(r.badCertificate) << c.what << ": " << r.error;
      // rfind with position 0 is a prefix test; the detail after the prefix differs from case to
      // case.
      EXPECT_EQ(r.error.rfind("HandshakeException: CERTIFICATE_VERIFY_FAILED", 0), 0u) << r.error;
    }
  }
}

// The product's context reads the system's trust store at its first
// certificate check (the store is named here by OpenSSL's environment
// variables: only the test CA).
TEST(TlsSocket, TheProductContextTrustsTheSystemRootsFromItsFirstCheck) {
  Loop loop;
  const auto& peers = Peers::get();
  // Created before the environment variables are set, so the trusted handshake below can succeed
  // only if the store is read later, at the first check.
  auto product = TlsContext::makeClient();
  // An empty directory, so that certificates come from SSL_CERT_FILE alone.
  const testkit::TempDir noDir("talpex-no-certs");
  ::setenv("SSL_CERT_FILE", peers.ca.caPath().c_str(), 1);
  ::setenv("SSL_CERT_DIR", noDir.path().c_str(), 1);
  const auto trusted = secureTo(loop, "127.0.0.1", peers.port(Peers::good), "api.test", TlsVerify::defaultTrust,
                                product.get());
  // Uses the same context a second time: loading the roots must not make it accept a leaf from
  // another CA.
  const auto stranger = secureTo(loop, "127.0.0.3", peers.port(Peers::untrusted), "api.test",
                                 TlsVerify::defaultTrust, product.get());
  ::unsetenv("SSL_CERT_FILE");
  ::unsetenv("SSL_CERT_DIR");
  EXPECT_TRUE(trusted.stream) << trusted.error;
  EXPECT_FALSE(stranger.stream);
  EXPECT_TRUE(stranger.badCertificate) << stranger.error;
}

TEST(TlsSocket, HandshakeWithAPlainServerFailsAsTls) {
  Loop loop;
  auto r = secureTo(loop, "127.0.0.1", Peers::get().port(Peers::plain), "api.test", TlsVerify::defaultTrust);
  EXPECT_FALSE(r.stream);
  // The server speaks no TLS, so no certificate was ever judged and the failure must not be
  // reported as one.
  EXPECT_FALSE(r.badCertificate);
  EXPECT_EQ(r.error.rfind("HandshakeException: ", 0), 0u) << r.error;
}

TEST(TlsSocket, APeerThatNeverFinishesTheHandshakeTimesOutAtTheLimit) {
  Loop loop;
  // Accepts the connection and then stays silent, so only the time limit can end the handshake.
  testkit::ScriptedServer mute([](testkit::ScriptedServer::Session& s) -> Task<void> { co_await s.hold(); });
  bool done = false;
  std::string error;
  spawn::start(loop.ex, spawn::invoke([&]() -> Task<void> {
    try {
      auto socket = std::make_unique<TcpSocket>(loop.ex);
      co_await socket->async_connect({asio::ip::make_address("127.0.0.1"), static_cast<std::uint16_t>(mute.port())},
                                     asio::use_awaitable);
      co_await tls_socket::secure(std::move(socket), loop.tls, "api.test", TlsVerify::defaultTrust, 4s, loop.clock);
    } catch (const std::exception& e) {
      error = e.what();
    }
    done = true;
  }));
  // Lets the TCP connect finish and the handshake start its timer before the clock moves;
  // otherwise the 3999 ms could pass before the limit began to count.
  testkit::pumpUntilQuiet(loop.io);
  loop.clock.advance(3999ms);
  EXPECT_FALSE(done);
  // 3999 ms + 1 ms is exactly the 4 s limit.
  loop.clock.advance(1ms);
  // The expired timer still has to resume the coroutine, so the loop is pumped again before the
  // error is read.
  ASSERT_TRUE(testkit::pumpUntil(loop.io, [&] { return done; }));
  EXPECT_EQ(error.rfind("TimeoutException after 0:00:04.000000: TLS handshake with api.test timed out", 0), 0u) << error;
}

}  // namespace tls_socket_itest
