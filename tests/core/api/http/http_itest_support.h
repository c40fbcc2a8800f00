#pragma once
// Shared peers and harness of the HTTP client's integration tests.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl/context.hpp>

#include "app/core/api/http/connection_factory.h"
#include "app/core/api/http/http_client.h"
#include "app/core/api/http/tls_socket.h"
#include "app/core/runtime/spawn.h"
#include "testing/loop_pump.h"
#include "testing/nginx_fixture.h"
#include "testing/temp_dir.h"
#include "testing/tls_fixture.h"
#include "testing/virtual_clock.h"

namespace talpex::httptest {

using namespace std::chrono_literals;

// One nginx for the whole test program, started on first use:
//   good      127.0.0.1  leaf for "api.test", "front-a.test", "front-b.test" and IP 127.0.0.1
//   wrongName 127.0.0.2  leaf of the trusted CA for "other.test" only
//   untrusted 127.0.0.3  leaf for "api.test" and IP 127.0.0.3 from a CA nobody trusts
//   plain     127.0.0.1  plain HTTP
//   cnOnly    127.0.0.4  leaf of the trusted CA naming "api.test" in its subject CN only
//   expired   127.0.0.5  expired leaf of the trusted CA for "api.test"
//   selfSigned 127.0.0.6 self-signed leaf for "api.test"
struct Peers {
  testkit::TempDir dir{"talpex-http-peers"};
  testkit::TlsFixture ca{dir.path()};
  testkit::TlsFixture otherCa{dir.path(), "Untrusted Test CA"};
  std::unique_ptr<testkit::NginxFixture> nginx;

  enum Server { good = 0, wrongName = 1, untrusted = 2, plain = 3, cnOnly = 4, expired = 5, selfSigned = 6 };

  Peers() {
    const auto good = ca.issue("good", {"api.test", "front-a.test", "front-b.test"}, {"127.0.0.1"});
    const auto other = ca.issue("other", {"other.test"});
    const auto stranger = otherCa.issue("stranger", {"api.test"}, {"127.0.0.3"});
    const auto cnOnly = ca.issueCommonNameOnly("cn-only", "api.test");
    const auto expired = ca.issue("expired", {"api.test"}, {}, -1);
    const auto self = ca.issueSelfSigned("self-signed", {"api.test"});
    const std::string extra =
        "    location = /sni { default_type text/plain; return 200 $ssl_server_name; }\n"
        "    location = /fail { default_type application/json; return 500 '{\"error\":\"boom\"}'; }\n"
        "    location = /echo-length { default_type text/plain; return 200 $content_length; }\n";
    nginx = std::make_unique<testkit::NginxFixture>(std::vector<testkit::NginxFixture::Server>{
        {"127.0.0.1", 0, good.certPath, good.keyPath, extra},
        {"127.0.0.2", 0, other.certPath, other.keyPath, extra},
        {"127.0.0.3", 0, stranger.certPath, stranger.keyPath, extra},
        {"127.0.0.1", 0, "", "", extra},
        {"127.0.0.4", 0, cnOnly.certPath, cnOnly.keyPath, extra},
        {"127.0.0.5", 0, expired.certPath, expired.keyPath, extra},
        {"127.0.0.6", 0, self.certPath, self.keyPath, extra},
    });
    nginx->start();
  }

  static Peers& get() {
    static Peers peers;
    return peers;
  }
  unsigned port(Server s) const { return nginx->port(s); }
  std::string url(Server s, const std::string& path) const {
    const auto& server = nginx->servers().at(s);
    return std::string(s == plain ? "http" : "https") + "://" + server.address + ":" + std::to_string(server.port) + path;
  }
};

// The test's loop, on the virtual clock, and a client context trusting the test CA.
struct Loop {
  asio::io_context io;
  testkit::VirtualClock clock{io};
  asio::ssl::context tls = Peers::get().ca.clientContext();
  Executor ex = io.get_executor();
};

struct Outcome {
  bool done = false;
  std::optional<HttpResponse> response;
  std::optional<HttpError> error;
  std::string other;  // a failure that was no HttpError (a fault)
};

inline std::shared_ptr<Outcome> startSend(Loop& loop, std::shared_ptr<HttpClient> client, HttpRequest request,
                                          std::string downloadPath = "", HttpProgress progress = {}) {
  auto outcome = std::make_shared<Outcome>();
  spawn::start(loop.ex, spawn::invoke([=]() -> Task<void> {
    try {
      if (downloadPath.empty()) {
        outcome->response = co_await client->send(request);
      } else {
        outcome->response = co_await client->download(request, downloadPath, progress);
      }
    } catch (const HttpError& e) {
      outcome->error = e;
    } catch (const std::exception& e) {
      outcome->other = e.what();
    }
    outcome->done = true;
  }));
  return outcome;
}

inline Outcome finish(Loop& loop, std::shared_ptr<Outcome> outcome) {
  EXPECT_TRUE(testkit::pumpUntil(loop.io, [&] { return outcome->done; })) << "request never ended";
  EXPECT_EQ(outcome->other, "");
  return *outcome;
}

inline Outcome sendNow(Loop& loop, std::shared_ptr<HttpClient> client, HttpRequest request) {
  return finish(loop, startSend(loop, std::move(client), std::move(request)));
}

inline HttpRequest get(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return r;
}

struct FactoryCounts {
  int calls = 0;
  int cancels = 0;
};

// Wraps a factory to count new connections and cancel actions.
inline ConnectionFactory counting(ConnectionFactory inner, std::shared_ptr<FactoryCounts> counts) {
  return [inner, counts](const HttpOrigin& origin) {
    ++counts->calls;
    auto pending = inner(origin);
    return PendingConnection{std::move(pending.stream), [counts, cancel = pending.cancel] {
                               ++counts->cancels;
                               if (cancel) cancel();
                             }};
  };
}

// Dials a fixed loopback address whatever the URL's host, and secures the
// socket with SNI = the URL's host, as the edge layer does.
inline ConnectionFactory pinned(Executor ex, asio::ssl::context& tls, std::string address, unsigned port,
                                TlsVerify verify = TlsVerify::defaultTrust) {
  return [ex, &tls, address, port, verify](const HttpOrigin& origin) {
    auto task = spawn::invoke([=, &tls]() -> Task<std::unique_ptr<HttpStream>> {
      auto socket = std::make_unique<TcpSocket>(ex);
      co_await socket->async_connect({asio::ip::make_address(address), static_cast<std::uint16_t>(port)},
                                     asio::use_awaitable);
      if (!origin.isTls()) co_return std::make_unique<HttpStream>(std::move(socket));
      auto secured = co_await tls_socket::secure(std::move(socket), tls, origin.host, verify);
      co_return std::make_unique<HttpStream>(std::move(secured));
    });
    return PendingConnection{std::move(task), [] {}};
  };
}

}  // namespace talpex::httptest
